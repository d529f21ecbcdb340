/*
 * Holds the module's one state object, zeroed and built on the first call, and reads the wall
 * clock and the monotonic clock.
 */
#include "rtp_state.h"

#include <sys/time.h>
#include <time.h>

stRtpGlobal_t &RtpGlobal(void)
{
    static stRtpGlobal_t global = {};
    return global;
}

uint64_t RtpNowUs(void)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

uint64_t RtpMonotonicMs(void)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}
