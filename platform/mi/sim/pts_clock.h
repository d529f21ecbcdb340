// The SYS time stamp clock: microseconds on the monotonic clock, shifted so that
// it reads whatever base the application last set.
#pragma once

#include <atomic>

#include "mi_types.h"

namespace misim {

class PtsClock {
public:
    MI_U64 Now() const;
    // From now on Now() counts up from pts. Arithmetic wraps at 2^64.
    void Set(MI_U64 pts);

private:
    std::atomic<MI_U64> offset_{0};
};

// Microseconds of CLOCK_MONOTONIC.
MI_U64 MonotonicMicros();

}  // namespace misim
