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

// Why the box in root must reboot now ("reboot request", "watchdog"), or "".
std::string RebootReason(const std::string &root);
