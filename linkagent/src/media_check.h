// The media statistics that the SoC's drivers publish under /proc/mi_modules, and
// the reboots they call for: no sensor table or a sensor rate of 100, encoder rates
// off the usual frame rates five times running, video input not capturing five
// times since start.
#pragma once

#include <cstdint>

// The counters of the checks; they belong to the check thread.
struct MediaCheckState {
    uint32_t vencFailures = 0; // since the last good encoder reading
    uint32_t vifFailures = 0;  // since start or the last reboot they caused
    uint8_t sensorFps = 0;     // the last sensor reading
};

// Failures past this many reboot the box.
constexpr uint32_t MEDIA_FAILURE_LIMIT = 4;

void CheckSensorStats(MediaCheckState *state);
void CheckVencStats(MediaCheckState *state);
void CheckVifStats(MediaCheckState *state);
