// The box itself: every path is its own and a reboot is the kernel's.
#include "board.h"

#include <sys/reboot.h>
#include <unistd.h>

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

int BoardReboot(void)
{
    sync();
    return reboot(RB_AUTOBOOT);
}

int BoardEnter(const char *)
{
    return 0;
}
