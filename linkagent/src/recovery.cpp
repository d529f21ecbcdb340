#include "recovery.h"

#include "board.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

int WaitFor(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class BoardRecovery : public Recovery {
public:
    void Reboot() override { BoardReboot(); }

    // The program is started by a short-lived child, so that it is handed to init
    // and never stays behind as this daemon's zombie.
    void Start(const char *const argv[]) override
    {
        pid_t child = fork();
        if (child < 0)
            return;
        if (child == 0) {
            // Only async-signal-safe calls here: the daemon has other threads.
            pid_t program = fork();
            if (program == 0) {
                execv(argv[0], const_cast<char *const *>(argv));
                _exit(127);
            }
            _exit(program < 0 ? 127 : 0);
        }
        WaitFor(child);
    }

    int Run(const char *const argv[]) override
    {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv),
                        environ) != 0)
            return -1;
        return WaitFor(pid);
    }

    void Pause(unsigned seconds) override { sleep(seconds); }
};

BoardRecovery boardRecovery;
Recovery *current = &boardRecovery;

} // namespace

Recovery *HealthRecovery(void)
{
    return current;
}

void SetHealthRecovery(Recovery *recovery)
{
    current = recovery != nullptr ? recovery : &boardRecovery;
}
