// The SYS time stamp clock: microseconds on the monotonic clock, shifted so that
// it reads whatever base the application last set.
#pragma once

#include <atomic>

#include "mi_types.h"

namespace misim {

class PtsClock {
public:
    MI_U64 Now() const;
    // From now on Now() counts up from pts. Arithmetic wraps at 2^64. In a box
    // root, sim/sys_clock then says where the clock stands
    // against the PC's wall clock ("SYS_US REALTIME_US", read at one moment),
    // for tools that compare the test picture's capture stamps with arrival
    // times on another host.
    void Set(MI_U64 pts);

private:
    std::atomic<MI_U64> offset_{0};
};

// Microseconds of CLOCK_MONOTONIC.
MI_U64 MonotonicMicros();

}  // namespace misim
