/*
 * Keeps one process-wide pointer to the recovery in use, starting at a static BoardRecovery; the
 * pointer is not owned, so an installed object must live until it is replaced.
 */
#include "recovery.h"

#include "board.h"
#include "daemon_watchdog.h"
#include "program_spawn.h"

#include <unistd.h>

namespace {

BoardRecovery boardRecovery;
Recovery *current = &boardRecovery;

} // namespace

void BoardRecovery::Reboot()
{
    BoardReboot();
}

void BoardRecovery::Start(const char *const argv[])
{
    StartProgramDetached(argv);
}

int BoardRecovery::Run(const char *const argv[])
{
    pid_t pid = SpawnProgram(argv, -1);
    return pid < 0 ? -1 : WaitProgram(pid);
}

void BoardRecovery::Pause(unsigned seconds)
{
    // A feed before each sleep and one after the last keep the gaps near one second; a pause of 0
    // still feeds once.
    for (unsigned i = 0; i < seconds; i++) {
        if (watchdog_ != nullptr)
            DaemonWatchdogFeed(watchdog_);
        sleep(1);
    }
    if (watchdog_ != nullptr)
        DaemonWatchdogFeed(watchdog_);
}

Recovery *HealthRecovery(void)
{
    return current;
}

void SetHealthRecovery(Recovery *recovery)
{
    current = recovery != nullptr ? recovery : &boardRecovery;
}
