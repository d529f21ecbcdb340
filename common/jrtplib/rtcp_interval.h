// The RTCP transmission interval of RFC 3550 section 6.3.1 (and appendix A.7):
// RTCP gets a fixed share of the session bandwidth, a quarter of it reserved for
// the senders while they are few, with a minimum interval, halved for the first
// report, and a random spread so that participants do not report in step.
#pragma once

namespace kes::rtp {

struct RtcpIntervalInput {
    int members;              // including ourselves
    int senders;              // including ourselves when we_sent
    bool we_sent;
    double rtcp_bandwidth;    // bytes per second
    double avg_rtcp_size;     // bytes, with UDP and IP headers
    double min_interval;      // seconds
    bool initial;             // no report sent yet
};

// The deterministic interval Td in seconds.
double RtcpDeterministicInterval(const RtcpIntervalInput &in);

// The interval actually waited: Td scaled by a factor uniform in [0.5, 1.5) (from
// unit in [0, 1)), divided by e - 3/2 to make up for the timer reconsideration
// that a pure sender skips.
double RtcpRandomizedInterval(double td, double unit);

}  // namespace kes::rtp
