/*
 * Copies, removes, reads and writes files and whole trees, telling of a failure by the return
 * value and printing nothing. CopyTree calls itself for the entries of a directory and leaves
 * whatever is neither link nor directory to CopyFile. A copy that fails is not rolled back, so a
 * caller that gets -1 may find part of it in place.
 */
#include "file_ops.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

int CopyFile(const std::string &from, const std::string &to)
{
    struct stat st;
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || fstat(in, &st) != 0) {
        if (in >= 0)
            close(in);
        return -1;
    }
    // A fresh file, so that a running program's old copy is left to it.
    unlink(to.c_str());
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    int result = out < 0 ? -1 : 0;
    char buffer[1 << 16];
    while (result == 0) {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        // A short write counts as a failure too; it is not continued.
        if (n < 0 || write(out, buffer, (size_t)n) != n)
            result = -1;
    }
    close(in);
    // close can be the first call to report a failed write, so its result counts.
    if (out >= 0 && close(out) != 0)
        result = -1;
    return result;
}

int CopyTree(const std::string &from, const std::string &to)
{
    struct stat st;
    // lstat sees a link as itself; it is made again with the same target text, so a relative link
    // points inside the copy.
    if (lstat(from.c_str(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(from.c_str(), target, sizeof(target) - 1);
        if (n < 0)
            return -1;
        target[n] = '\0';
        unlink(to.c_str());
        return symlink(target, to.c_str()) == 0 ? 0 : -1;
    }
    if (!S_ISDIR(st.st_mode))
        return CopyFile(from, to);
    // An existing directory is merged into: files there that the source lacks stay.
    if (mkdir(to.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST)
        return -1;
    DIR *dir = opendir(from.c_str());
    if (dir == nullptr)
        return -1;
    int result = 0;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // One failed entry makes the result -1, but the rest are still copied.
        if (CopyTree(from + "/" + name, to + "/" + name) != 0)
            result = -1;
    }
    closedir(dir);
    return result;
}

namespace {

int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

int RemoveTree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed;
    // FTW_PHYS removes links without following them, so what they point to outside the tree stays.
    return nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}

int WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the stream state tested next covers the last write.
    out.close();
    return out ? 0 : -1;
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirs(const std::string &path)
{
    // For "/a/b" this makes "/a", then "/a/b" when no slash is left; starting at 1 skips the
    // leading slash, which would give an empty part.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        if (at == std::string::npos)
            return 0;
    }
}
