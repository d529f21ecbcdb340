// The box itself: every path is its own and a reboot is the system's "reboot".
#include "board.h"

#include "program_spawn.h"

const char BoardRootMarker[] = "";
const char BoardRebootRequest[] = "";
const char *const BoardProcessList[] = {"pstree", "-p", nullptr};

std::string BoardPath(const std::string &boxPath)
{
    return boxPath;
}

std::string BoardCommand(const std::string &text)
{
    return text;
}

// The command, not the bare system call: init's orderly shutdown runs, so the
// programs get SIGTERM and the file systems are unmounted before the restart.
int BoardReboot(void)
{
    const char *const argv[] = {"reboot", nullptr};
    pid_t pid = SpawnProgram(argv, -1);
    return pid < 0 ? -1 : WaitProgram(pid) == 0 ? 0 : -1;
}

bool BoardInstallerMayRun(void)
{
    return true;
}

int BoardEnter(const char *)
{
    return 0;
}
