// Box-path recognition shared by both boards.
#include "box_paths.h"

#include <cstring>

namespace {

// Directories of the box that live under the box root on the host board.
const char *const kBoxDirs[] = {"/customer", "/config", "/tmp", "/home", "/proc/mi_modules"};
// Devices of the box that have stand-ins; the rest of /dev is the machine's own.
const char *const kBoxDevices[] = {"/dev/SW_RST", "/dev/watchdog", "/dev/i2c-", "/dev/ttyS"};

bool StartsWithDir(const char *path, size_t len, const char *dir)
{
    size_t n = strlen(dir);
    if (len < n || strncmp(path, dir, n) != 0)
        return false;
    return len == n || path[n] == '/';
}

} // namespace

size_t BoxPathLength(const char *text)
{
    size_t len = strcspn(text, " \t\n\"';|&<>)");
    for (const char *dir : kBoxDirs)
        if (StartsWithDir(text, len, dir))
            return len;
    for (const char *dev : kBoxDevices)
        if (strncmp(text, dev, strlen(dev)) == 0)
            return len;
    return 0;
}
