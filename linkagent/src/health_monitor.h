// The health monitor's duties as the main loop calls them: the process scan that
// sets the status bits of the web server and the media path, the application check
// that restarts what is missing, the media check thread and its liveness mark, and
// the reset button's actions.
//
// This file pair is the monitor's place in the daemon. Until the monitor is built
// its duties stand still: a scan succeeds without adding bits, the application
// check finds nothing to do, no check thread starts and button presses are
// ignored.
#pragma once

#include "reset_button.h"

#include <cstdint>
#include <sys/time.h>

// Adds the bits of what runs to *status; the new status (greater than 0), or -1.
int ScanProcesses(uint16_t *status);

// Restarts what is missing; clears *bootNoticeSent after restarting mediacast.
// 0 after a restart of mediacast, -1 or -2 otherwise.
int CheckApps(uint8_t *bootNoticeSent);

// Starts the media check thread; 0, or -1 when it could not be started.
int StartCheckThread(void);
// When the check thread last began a pass (the loop clock's time).
timeval CheckThreadMark(void);

// Carries out a press code read from the button: 1 short press, 5 long press,
// anything else nothing.
void ButtonAction(int code, ResetButton *button);
