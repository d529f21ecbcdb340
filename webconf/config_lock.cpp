/*
 * Holds an exclusive file lock while at least one ConfigLock that succeeded exists; nested ones
 * share its descriptor and only raise the depth.
 */
#include "config_lock.h"

#include "board.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kLockFile[] = "/tmp/device_config.lock";

int g_fd = -1;
int g_depth = 0;

} // namespace

ConfigLock::ConfigLock()
{
    if (g_depth == 0) {
        g_fd = open(BoardPath(kLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (g_fd < 0)
            return;
        int rc;
        while ((rc = flock(g_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            close(g_fd);
            g_fd = -1;
            return;
        }
    }
    // Reached only with the lock held, so a failed constructor leaves nothing for its destructor
    // to undo.
    g_depth++;
    held_ = true;
}

ConfigLock::~ConfigLock()
{
    if (!held_ || --g_depth > 0)
        return;
    // Closing the only descriptor of the file lets the lock go.
    close(g_fd);
    g_fd = -1;
}
