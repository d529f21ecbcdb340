#include "box_run.h"

#include "board.h"
#include "box_boot.h"
#include "file_ops.h"
#include "lan_config.h"
#include "reboot_watch.h"
#include "serial_console.h"
#include "sim_log.h"
#include "stop_signal.h"

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 100;

} // namespace

// The box sets addresses and broadcasts, so it runs only in a network namespace
// made with ip netns (as testlan makes its hosts), never in the machine's own.
bool InNamedNetns()
{
    // stat follows the link, so device and inode identify this process's namespace; ip netns binds
    // each namespace it makes to a file in /run/netns, which shows the same pair.
    struct stat own;
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    DIR *dir = opendir("/run/netns");
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        struct stat ns;
        std::string path = std::string("/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &ns) == 0 && ns.st_ino == own.st_ino &&
            ns.st_dev == own.st_dev)
            found = true;
    }
    closedir(dir);
    return found;
}

int RunBox(const std::string &root, const BoxSources &sources,
           const std::vector<std::string> &agentArgs, const RunLimits &limits)
{
    // The LAN's address for a new box root; one made before keeps its own, and eth0
    // may have none left from the box's last power-off.
    LanSettings lan;
    if (Eth0Settings(&lan) != 0 && !Exists(root + "/" + BoardRootMarker)) {
        fprintf(stderr, "boxsim: eth0 has no IPv4 address here\n");
        return 1;
    }
    // The card's own hardware address, which every power-on gives it back.
    const std::string cardAddress = Eth0HardwareAddress();
    if (cardAddress.empty()) {
        fprintf(stderr, "boxsim: there is no eth0 here\n");
        return 1;
    }
    if (AssembleBoxRoot(root, sources, lan) != 0)
        return 1;
    SimLogTo(root + "/console/boxsim.log");
    SerialConsole serial;
    if (serial.Open(root) != 0) {
        fprintf(stderr, "boxsim: cannot make the serial port's terminal\n");
        return 1;
    }
    CatchStop({SIGINT, SIGTERM, SIGHUP});

    const double until = limits.seconds > 0 ? Monotonic() + limits.seconds : 0;
    auto limitReached = [&] { return StopRequested() || (until > 0 && Monotonic() >= until); };
    BootPlan plan{root, sources, agentArgs, 1};
    BoxBoot boot;
    for (; !limitReached(); plan.number++) {
        // Every boot starts from a card without settings, as after a power cycle: what
        // eth0 holds then is netinit's doing alone.
        if (PrepareBoot(root, sources) != 0 || PowerOffEth0(cardAddress) != 0)
            return 1;
        pid_t init = boot.Start(plan);
        if (init < 0)
            return 1;
        SimLog("boot %d (init %d)", plan.number, (int)init);
        RebootWatch watch(root);
        std::string reason;
        while (reason.empty() && !limitReached()) {
            usleep(kPollMs * 1000);
            serial.Drain();
            reason = boot.Ended() ? "box stopped" : watch.Reason();
        }
        if (reason.empty())
            break;
        SimLog("reboot (%s)", reason.c_str());
        // The reboot command ends the box's programs in order; a watchdog resets it.
        boot.Stop(reason == "reboot request");
        if (limits.boots > 0 && plan.number >= limits.boots)
            break;
    }
    boot.Stop(true);
    serial.Drain();
    PowerOffEth0(cardAddress);
    SimLog("power off");
    return 0;
}
