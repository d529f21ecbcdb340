// The media check thread "check_vif": every 2 seconds, once the daemon has sent
// control messages, it checks the sensor, the video input (while mediacast runs
// and no stored picture plays) and the encoder (while its output thread runs). The main loop reboots the
// box when the thread's mark stops moving.
#pragma once

#include "media_check.h"

#include <sys/time.h>

constexpr int CHECK_PASS_SECONDS = 2;
// What a pass may take beyond the last one's time before the thread counts as
// stopped: one more duty period, so a pass that is slower than the last (a busy
// machine, a long process list) is still waited for.
constexpr long CHECK_LIVENESS_MARGIN_MS = 2000;

// Where the thread stands: when it last began a pass (the loop clock's time) and
// how long its last finished pass took.
struct CheckThreadProgress {
    timeval mark;
    long lastPassMs;
};

// Whether a thread in that state at now has stopped: more time has gone since its
// mark than its real period (the sleep plus its pass) and the margin. Compared in
// milliseconds, so a mark late in one second and a look early in another do not
// add up to a whole second more.
bool CheckThreadStalled(const timeval &now, const CheckThreadProgress &progress);

// One check pass: the statistics checks, skipped until at least two control
// messages have been built.
void CheckPass(MediaCheckState *state);

// Starts the thread; 0, or -1 when it could not be started.
int StartCheckThread(void);

// The thread's progress as the main thread sees it.
CheckThreadProgress CheckThreadNow(void);
