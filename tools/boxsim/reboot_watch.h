// What reboots a simulated box: the reboot hook's request file in the box root,
// and the watchdog stand-in (dev/watchdog) left unfed for its time-out while
// enabled. See platform/board/watchdog.h for the stand-in's state line.
#pragma once

#include <string>

// The time-out of a watchdog whose state names none.
constexpr int kWatchdogDefaultTimeout = 6;

// Whether a watchdog in state (the stand-in's line) that was last written
// secondsSinceWrite ago has expired.
bool WatchdogExpired(const std::string &state, double secondsSinceWrite);

// Watches one boot of the box in root.
class RebootWatch {
public:
    explicit RebootWatch(const std::string &root) : root_(root) {}

    // Why the box must reboot now ("reboot request", "watchdog"), or "".
    std::string Reason();

private:
    std::string root_;
    // The watchdog's last state line: a read that meets the line being rewritten
    // (truncated, not yet written) does not stop the watchdog.
    std::string state_;
};
