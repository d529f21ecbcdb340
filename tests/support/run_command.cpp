/*
 * Starts programs through SpawnProgram and, when asked, collects what they print through a pipe
 * before reaping them.
 */
#include "run_command.h"

#include "program_spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kes::test {

int SpawnCommand(const std::vector<std::string> &argv)
{
    return SpawnProgram(ArgvPointers(argv).data(), -1);
}

int RunCommand(const std::vector<std::string> &argv, std::string *out)
{
    if (out == nullptr) {
        pid_t pid = SpawnCommand(argv);
        return pid < 0 ? -1 : WaitProgram(pid);
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = SpawnProgram(ArgvPointers(argv).data(), fds[1]);
    // The parent's copy must go, or read would never reach end of file; after a failed spawn this
    // ends the loop at once.
    close(fds[1]);

    out->clear();
    char buf[4096];
    ssize_t n;
    // Drained before the wait: a program facing a full pipe would block and never exit.
    while ((n = read(fds[0], buf, sizeof(buf))) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    return pid < 0 ? -1 : WaitProgram(pid);
}

}  // namespace kes::test
