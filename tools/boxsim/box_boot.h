// One boot of the box. The box's first process (its init) runs in PID, IPC and
// mount namespaces of its own: System V segments of one boot vanish with it, the
// box's pstree lists the box's processes only (its /proc is private), and several
// boxes run side by side. It does what the box's start scripts do, with BOX_ROOT
// set and each program's console appended to console/<program>.log:
//
//   netinit                          (once, waited for)
//   linkagent <five arguments>       (stays)
//   customer/app_run.sh              (waited for; puts mediacast in the background)
//   tmp/app/boa -c /tmp/app/web/     (stays; only when the box ships it)
//
// then it reaps whatever ends. Programs that linkagent restarts later write to
// linkagent's console, as they share the box's one console there.
#pragma once

#include "box_files.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct BootPlan {
    std::string root;
    BoxSources sources;
    std::vector<std::string> agentArgs;  // linkagent's five words
    int number = 1;                      // the boot's number, for the console logs
};

class BoxBoot {
public:
    BoxBoot() = default;
    ~BoxBoot() { Stop(false); }
    BoxBoot(const BoxBoot &) = delete;
    BoxBoot &operator=(const BoxBoot &) = delete;

    // Starts the box's init; its pid (as this machine sees it), or -1.
    pid_t Start(const BootPlan &plan);
    // Whether the box's init has ended on its own.
    bool Ended();
    // Ends every process of the boot. Orderly, as the reboot command does it: all
    // get SIGTERM and a moment to end; otherwise (a reset) all are killed at once.
    void Stop(bool orderly);

private:
    pid_t init_ = -1;
};
