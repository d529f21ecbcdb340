/*
 * Keeps one hash line in a file whose mere presence means a password is set; storing writes a
 * sibling file and renames it over the old one, which stays untouched on every failure before
 * that.
 */
#include "web_password.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

const char WEB_PASSWORD_FILE[] = "/customer/web_password";

bool WebPasswordIsSet(void)
{
    return access(BoardPath(WEB_PASSWORD_FILE).c_str(), F_OK) == 0;
}

int WebPasswordStore(const std::string &hash)
{
    const std::string path = BoardPath(WEB_PASSWORD_FILE);
    const std::string part = path + ".new";
    // Only the box's own programs read it.
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::string line = hash + "\n";
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // The sync comes before the rename, so the final name is not given to data still unflushed; it
    // runs even after a short write, whose failure is kept.
    written = fsync(fd) == 0 && written;
    if (close(fd) != 0 || !written || rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        return -1;
    }
    return 0;
}

int WebPasswordClear(void)
{
    return unlink(BoardPath(WEB_PASSWORD_FILE).c_str()) == 0 || errno == ENOENT ? 0 : -1;
}
