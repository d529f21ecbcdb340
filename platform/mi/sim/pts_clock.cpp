/*
 * Derives time stamps by adding one atomic offset to the monotonic clock.
 */
#include "sim/pts_clock.h"

#include <time.h>

namespace misim {

MI_U64 MonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<MI_U64>(ts.tv_sec) * 1000000u + static_cast<MI_U64>(ts.tv_nsec) / 1000u;
}

MI_U64 PtsClock::Now() const {
    return MonotonicMicros() + offset_.load(std::memory_order_relaxed);
}

void PtsClock::Set(MI_U64 pts) {
    // A pts below the clock wraps here, and Now() wraps back.
    offset_.store(pts - MonotonicMicros(), std::memory_order_relaxed);
}

}  // namespace misim
