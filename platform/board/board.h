// Where the box's files and devices are on the board the program runs on.
//
// On the box every path is itself. On the host board (a PC) the box's files live
// under one directory, the box root, named by the environment variable BOX_ROOT:
// "/customer/x" is "$BOX_ROOT/customer/x", and so are /config, /tmp, /home,
// /proc/mi_modules and the box's devices (/dev/SW_RST, /dev/watchdog, /dev/i2c-*,
// /dev/ttyS*). Every other path (/bin/sh, /dev/null) stays as it is.
#pragma once

#include <string>

// The path on this board of a path of the box.
std::string BoardPath(const std::string &boxPath);

// A shell command text with every box path in it mapped as BoardPath does. A path
// counts when it starts the text or follows a blank, a quote, '=', '<' or '>'.
std::string BoardCommand(const std::string &text);

// Reboots the box: on the box it runs the command "reboot" (init's orderly
// shutdown) and returns once the command has; 0, or -1 when it could not run or
// failed. On the host board it asks the box simulator, through the box root's
// reboot hook, never the machine.
int BoardReboot(void);

// Whether an installer that came with an upgrade package may run here. On the box,
// always. On the host board only where its processes get a process table of the
// box's own (the box simulator's boots, a test's box namespaces), never in the
// machine's: there it prints why not and returns false.
bool BoardInstallerMayRun(void);

// The process listing the health monitor reads, as an argument vector: "pstree -p"
// on the box, whose pstree names every thread. Debian's pstree shows a thread by
// its process's name ({mediacast}) unless -t asks for the thread's own, and cuts
// lines at 132 columns when not writing to a terminal unless -l asks for whole
// lines, so the host board adds both, or a running pipeline's threads would not
// be seen.
extern const char *const BoardProcessList[];

// Called first by every program. On the host board it checks that BOX_ROOT names a
// box root (a directory holding the marker file BoardRootMarker) and makes it the
// working directory, so the box's relative paths ("customer/...") resolve there too.
// Prints why and returns -1 when it is not; the program then exits non-zero.
int BoardEnter(const char *program);

// The marker file that makes a directory a box root, and the reboot hook's request
// file, both relative to the box root.
extern const char BoardRootMarker[];
extern const char BoardRebootRequest[];
