/*
 * Decides from files in the box root whether the box must reboot. A request file is looked for
 * first; otherwise the time since the watchdog file was last written is held against the time-out
 * in its state line.
 */
#include "reboot_watch.h"

#include "board.h"
#include "file_ops.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

bool WatchdogExpired(const std::string &state, double secondsSinceWrite)
{
    if (state.compare(0, 8, "enabled ") != 0)
        return false;
    int timeout = 0;
    size_t at = state.find("timeout=");
    // "enabled timeout=10" gives 10; a missing, zero or non-numeric value falls back to 6.
    if (at != std::string::npos)
        timeout = atoi(state.c_str() + at + 8);
    if (timeout <= 0)
        timeout = kWatchdogDefaultTimeout;
    return secondsSinceWrite >= timeout;
}

std::string RebootWatch::Reason()
{
    if (Exists(root_ + "/" + BoardRebootRequest))
        return "reboot request";
    const std::string watchdog = root_ + "/dev/watchdog";
    struct stat st;
    if (stat(watchdog.c_str(), &st) != 0)
        return "";
    timespec now;
    // File times are wall-clock times, so the monotonic clock would not compare.
    clock_gettime(CLOCK_REALTIME, &now);
    double since = double(now.tv_sec - st.st_mtim.tv_sec) +
                   double(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
    std::string state = ReadText(watchdog);
    if (!state.empty())
        state_ = state;
    return WatchdogExpired(state_, since) ? "watchdog" : "";
}
