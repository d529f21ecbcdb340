// The media statistics that the SoC's drivers publish under /proc/mi_modules, and
// the reboots they call for: no sensor table or a sensor rate of 100, encoder rates
// off the usual frame rates five times running, video input not capturing five
// times running.
//
// A video-input reading counts only when its one-second window saw one steady
// capture: the first reading after the capture began (after a stored picture or
// no mediacast), a window the table shows shorter than a second (the capture was
// started or restarted within it: a plug, a resize) and a failed reading after
// which the capture is no longer expected (the source went while it was read) are
// neither failures nor successes. A plug, resize or unplug thus never adds up to a
// reboot, while a capture that stays failed reboots after five readings.
#pragma once

#include <cstdint>

// The counters of the checks; they belong to the check thread.
struct MediaCheckState {
    uint32_t vencFailures = 0; // since the last good encoder reading
    uint32_t vifFailures = 0;  // since the last good video-input reading
    bool captureSeen = false;  // the last pass read the video input of a running capture
    uint8_t sensorFps = 0;     // the last sensor reading
};

// Failures past this many reboot the box.
constexpr uint32_t MEDIA_FAILURE_LIMIT = 4;

void CheckSensorStats(MediaCheckState *state);
void CheckVencStats(MediaCheckState *state);
// Judges the video input; the caller has found its capture expected (and clears
// captureSeen on passes where it is not).
void CheckVifStats(MediaCheckState *state);
