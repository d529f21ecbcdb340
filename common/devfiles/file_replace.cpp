/*
 * Builds the new content in a uniquely named sibling file and swaps it in with one rename, which
 * is atomic only within a file system. A step that fails skips the later ones up to the clean-up.
 */
#include "file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t NewFileMode(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // The umask can only be read by setting it, hence the immediate restore. A mask of 022 gives
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string Folder(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int ReplaceFile(const std::string &path, const char *data, size_t size)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = WriteAll(fd, data, size) && fchmod(fd, NewFileMode(path)) == 0 && fsync(fd) == 0;
    // close and unlink may overwrite errno; the caller should get the first failure's.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return -1;
    }
    // The rename is in the folder's own data: flushed, it survives a power cut.
    int dir = open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures from here on are not reported: the new content is already in place.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
