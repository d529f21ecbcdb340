#include "file_replace.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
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

// The name mkostemp makes of kTempSuffix: path's and six letters or digits.
const char kTempSuffix[] = ".XXXXXX";

bool IsTempOf(const std::string &name, const std::string &base)
{
    const size_t suffix = sizeof(kTempSuffix) - 1;
    if (name.size() != base.size() + suffix || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); i++)
        if (!isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

int ReplaceFile(const std::string &path, const char *data, size_t size)
{
    std::string temp = path + kTempSuffix;
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = WriteAll(fd, data, size) && fchmod(fd, NewFileMode(path)) == 0 && fsync(fd) == 0;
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
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

int RemoveReplaceLeftovers(const std::string &path)
{
    const std::string folder = Folder(path);
    const std::string base = path.substr(path.rfind('/') + 1);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (dirent *entry = readdir(dir))
        if (IsTempOf(entry->d_name, base) && unlink((folder + "/" + entry->d_name).c_str()) == 0)
            removed++;
    closedir(dir);
    return removed;
}
