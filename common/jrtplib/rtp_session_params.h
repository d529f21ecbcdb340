// Settings of an RTP session that do not belong to its transport. The defaults are
// the values RFC 3550 recommends for a small session.
#pragma once

#include <cstddef>

namespace kes::rtp {

struct RtpSessionParams {
    // Seconds per RTP timestamp tick (1/90000 for video); must be set.
    double own_timestamp_unit = 0;
    // Whether RTCP carrying our own SSRC (our reports looped back to us) is read
    // like any other; otherwise such packets are dropped unread.
    bool accept_own_packets = false;
    // Largest datagram the session builds, RTP header included.
    size_t max_packet_size = 1400;
    // RTCP takes control_fraction of the session bandwidth (bytes per second),
    // and reports are at least min_rtcp_interval seconds apart.
    double session_bandwidth = 10000;
    double control_fraction = 0.05;
    double min_rtcp_interval = 5.0;
};

}  // namespace kes::rtp
