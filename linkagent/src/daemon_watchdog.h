// linkagent's use of the hardware watchdog: enabled with a 6-second time-out at
// start, fed by the main loop every 2 seconds, stopped with the magic close at
// shutdown. Without the device the daemon runs unwatched.
#pragma once

#include "watchdog.h"

// Opens and enables /dev/watchdog; 0, or -1 when there is none ("Watchdog device
// not enabled.").
int DaemonWatchdogStart(Watchdog *watchdog);
// A keep-alive when the watchdog is open.
void DaemonWatchdogFeed(Watchdog *watchdog);
// Disables it, writes the magic character and closes it, when it is open.
void DaemonWatchdogStop(Watchdog *watchdog);
