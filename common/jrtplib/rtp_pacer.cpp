#include "rtp_pacer.h"

#include <cerrno>
#include <ctime>

namespace kes::rtp {

namespace {

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns)
{
    const timespec until{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

RtpPacer::RtpPacer(double bytesPerSecond, size_t burstBytes)
    : nsPerByte_(1e9 / bytesPerSecond), burstNs_(int64_t(double(burstBytes) * nsPerByte_))
{
}

void RtpPacer::Wait(size_t bytes)
{
    const int64_t now = NowNs();
    // Time spent idle is no credit beyond the burst.
    if (dueNs_ < now)
        dueNs_ = now;
    if (dueNs_ - now > burstNs_)
        SleepUntil(dueNs_ - burstNs_);
    dueNs_ += int64_t(double(bytes) * nsPerByte_);
}

}  // namespace kes::rtp
