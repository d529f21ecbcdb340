#include "recovery.h"

#include "board.h"
#include "program_spawn.h"

#include <unistd.h>

namespace {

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
        WaitProgram(child);
    }

    int Run(const char *const argv[]) override
    {
        pid_t pid = SpawnProgram(argv, -1);
        return pid < 0 ? -1 : WaitProgram(pid);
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
