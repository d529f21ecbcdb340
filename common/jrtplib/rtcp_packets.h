// RTCP packets of RFC 3550 section 6 that a pure sender needs: the sender report
// (or an empty receiver report before anything was sent), the source description
// with the CNAME, and BYE; and a reader that walks a received compound packet far
// enough to keep the member count of the interval computation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kes::rtp {

enum RtcpPacketType : uint8_t {
    RTCP_SR = 200,
    RTCP_RR = 201,
    RTCP_SDES = 202,
    RTCP_BYE = 203,
};

constexpr uint8_t kSdesCname = 1;

// The sender-info block of a sender report (RFC 3550 section 6.4.1).
struct RtcpSenderInfo {
    uint32_t ntp_msw;
    uint32_t ntp_lsw;
    uint32_t rtp_timestamp;
    uint32_t packet_count;
    uint32_t octet_count;
};

// Each appends one RTCP packet to out. A report carries no report blocks: this
// session does not receive RTP.
void RtcpAppendSenderReport(std::vector<uint8_t> &out, uint32_t ssrc, const RtcpSenderInfo &info);
void RtcpAppendEmptyReceiverReport(std::vector<uint8_t> &out, uint32_t ssrc);
// cname at most 255 bytes (longer is cut).
void RtcpAppendSdesCname(std::vector<uint8_t> &out, uint32_t ssrc, const char *cname, size_t len);
// reason at most 255 bytes (longer is cut); len 0 leaves the reason out.
void RtcpAppendBye(std::vector<uint8_t> &out, uint32_t ssrc, const uint8_t *reason, size_t len);

// What a received compound packet says about its sources.
struct RtcpSourceNote {
    uint32_t ssrc;
    enum Kind : uint8_t { Report, SenderReport, Bye } kind;
};

// Checks a compound packet as RFC 3550 appendix A.2 does (version 2, first packet
// a report without padding, lengths adding up) and calls note(ssrc, kind) for the
// sender of every report and every source in a BYE. false when malformed; notes
// may already have been given for the leading packets then.
template <typename Note>
bool RtcpReadCompound(const uint8_t *data, size_t len, Note note);

}  // namespace kes::rtp

#include "rtcp_packets_read.h"
