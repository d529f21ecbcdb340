/*
 * Computes the report interval in two steps, first the deterministic one from the session's
 * counts, then its random spread.
 */
#include "rtcp_interval.h"

#include <algorithm>

namespace kes::rtp {

namespace {

constexpr double kSenderShare = 0.25;
constexpr double kCompensation = 2.71828 - 1.5;

}  // namespace

double RtcpDeterministicInterval(const RtcpIntervalInput &in)
{
    double tmin = in.initial ? in.min_interval / 2 : in.min_interval;
    double n = in.members;
    double bandwidth = in.rtcp_bandwidth;
    // With 100 members, 1 sender, 1000 bytes/s and 100-byte reports, a receiver gets 99 * 100 /
    // 750 = 13.2 s, while the sender's 1 * 100 / 250 = 0.4 s usually yields to tmin.
    if (in.senders <= in.members * kSenderShare) {
        if (in.we_sent) {
            bandwidth *= kSenderShare;
            n = in.senders;
        } else {
            bandwidth *= 1 - kSenderShare;
            n = in.members - in.senders;
        }
    }
    return std::max(tmin, n * in.avg_rtcp_size / bandwidth);
}

double RtcpRandomizedInterval(double td, double unit)
{
    return td * (unit + 0.5) / kCompensation;
}

}  // namespace kes::rtp
