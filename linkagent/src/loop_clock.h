// The clocks of linkagent's main loop: the 2-second duty pass, the 500 ms button
// poll and the 200 ms sleep between passes.
//
// Marks are taken from the monotonic clock, not the time of day, so setting the
// box's clock can neither stall the duties (and with them the watchdog's feed) nor
// make the check thread look dead.
#pragma once

#include <sys/time.h>

constexpr int LOOP_SLEEP_MS = 200;
constexpr int DUTY_PASS_SECONDS = 2;       // compared in whole seconds
constexpr int BUTTON_POLL_MS = 500;
constexpr int SCAN_INTERVAL_PASSES = 15;   // a process scan every 15th duty pass
constexpr int APP_CHECK_AFTER_PASSES = 29; // an application check once more have run
constexpr int WATCHDOG_TIMEOUT_S = 6;

// Now, as seconds and microseconds of the monotonic clock.
timeval LoopNow(void);

// The whole seconds between two marks: the difference of their seconds parts.
long SecondsSince(const timeval &now, const timeval &mark);
// The milliseconds between two marks.
long MillisecondsSince(const timeval &now, const timeval &mark);

// Whether a duty pass or a button poll is due at now.
inline bool DutyPassDue(const timeval &now, const timeval &mainMark)
{
    return SecondsSince(now, mainMark) >= DUTY_PASS_SECONDS;
}
inline bool ButtonPollDue(const timeval &now, const timeval &buttonMark)
{
    return MillisecondsSince(now, buttonMark) >= BUTTON_POLL_MS;
}
