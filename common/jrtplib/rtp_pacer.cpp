#include "rtp_pacer.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace kes::rtp {

namespace {

constexpr int64_t kSecondNs = 1000000000;

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kSecondNs + ts.tv_nsec;
}

void SleepUntil(int64_t ns)
{
    const timespec until{time_t(ns / kSecondNs), long(ns % kSecondNs)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

RtpPacer::RtpPacer(double floorBytesPerSecond, double headroom, size_t burstBytes)
    : floor_(floorBytesPerSecond), headroom_(headroom), burstBytes_(burstBytes)
{
}

double RtpPacer::BytesPerSecond() const
{
    return std::max(floor_, headroom_ * lastBytesPerSecond_);
}

void RtpPacer::CountBytes(int64_t now, size_t bytes)
{
    const int64_t span = now - windowStartNs_;
    if (span >= kSecondNs) {
        // A second or more since the window opened: its bytes over its length
        // are the stream's rate (a pause in the stream lowers it).
        lastBytesPerSecond_ = windowBytes_ * double(kSecondNs) / double(span);
        windowStartNs_ = now;
        windowBytes_ = 0;
    }
    windowBytes_ += double(bytes);
}

size_t RtpPacer::Credit() const
{
    const double nsPerByte = 1e9 / BytesPerSecond();
    const int64_t owed = std::max<int64_t>(0, dueNs_ - NowNs());
    const double left = double(burstBytes_) - double(owed) / nsPerByte;
    return left > 0 ? size_t(left) : 0;
}

void RtpPacer::Wait(size_t bytes)
{
    const int64_t now = NowNs();
    CountBytes(now, bytes);
    const double nsPerByte = 1e9 / BytesPerSecond();
    const int64_t burstNs = int64_t(double(burstBytes_) * nsPerByte);
    // Time spent idle is no credit beyond the burst.
    if (dueNs_ < now)
        dueNs_ = now;
    if (dueNs_ - now > burstNs)
        SleepUntil(dueNs_ - burstNs);
    dueNs_ += int64_t(double(bytes) * nsPerByte);
}

}  // namespace kes::rtp
