// The health monitor's duties as the main loop calls them: the process scan that
// sets the status bits of the web server and the media path, the application check
// that restarts what is missing, the media check thread and its liveness mark, and
// the reset button's actions.
#pragma once

#include "button_action.h"
#include "check_thread.h"

#include <cstdint>

// Adds the bits of what runs to *status; the new status (greater than 0), or -1.
int ScanProcesses(uint16_t *status);

// Restarts what is missing; clears *bootNoticeSent after restarting mediacast.
// 0 after a restart of mediacast, -1 or -2 otherwise.
int CheckApps(uint8_t *bootNoticeSent);
