// The media check thread "check_vif": every 2 seconds, once the daemon has sent
// control messages, it checks the sensor, the video input (while no stored picture
// plays) and the encoder (while its output thread runs). The main loop reboots the
// box when the thread's mark stops moving.
#pragma once

#include "media_check.h"

#include <sys/time.h>

constexpr int CHECK_PASS_SECONDS = 2;

// One check pass: the statistics checks, skipped until at least two control
// messages have been built.
void CheckPass(MediaCheckState *state);

// Starts the thread; 0, or -1 when it could not be started.
int StartCheckThread(void);

// When the thread last began a pass (the loop clock's time).
timeval CheckThreadMark(void);
