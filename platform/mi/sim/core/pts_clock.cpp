#include "sim/core/pts_clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "sim/front/hdmi_source.h"

namespace misim {

MI_U64 MonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<MI_U64>(ts.tv_sec) * 1000000u + static_cast<MI_U64>(ts.tv_nsec) / 1000u;
}

MI_U64 PtsClock::Now() const {
    return MonotonicMicros() + offset_.load(std::memory_order_relaxed);
}

namespace {

// Replaces <box root>/sim/sys_clock whole (a new file renamed over the old one).
// The folder is made in a box root named by BOX_ROOT; in the working directory
// the file is written only where a sim/ folder is.
void PublishClock(MI_U64 sys, MI_U64 realtime) {
    const char *root = getenv("BOX_ROOT");
    if (root != nullptr && root[0] != '\0')
        mkdir(FromBoxRoot("sim").c_str(), 0755);
    const std::string path = FromBoxRoot("sim/sys_clock");
    const std::string next = path + ".new";
    FILE *f = fopen(next.c_str(), "w");
    if (f == nullptr)
        return;
    const bool written = fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(sys),
                                 static_cast<unsigned long long>(realtime)) > 0;
    if (fclose(f) == 0 && written)
        rename(next.c_str(), path.c_str());
    else
        remove(next.c_str());
}

}  // namespace

void PtsClock::Set(MI_U64 pts) {
    const MI_U64 mono = MonotonicMicros();
    offset_.store(pts - mono, std::memory_order_relaxed);
    struct timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    // The same moment on both clocks, within the microsecond between the two reads.
    PublishClock(pts + (MonotonicMicros() - mono),
                 static_cast<MI_U64>(real.tv_sec) * 1000000u + static_cast<MI_U64>(real.tv_nsec) / 1000u);
}

}  // namespace misim
