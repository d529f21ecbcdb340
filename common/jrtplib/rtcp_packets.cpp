#include "rtcp_packets.h"

#include "rtp_header.h"

namespace kes::rtp {

namespace {

// Starts a packet: V=2, no padding, count, type; the length word is filled in by
// Finish once the packet is complete.
size_t Begin(std::vector<uint8_t> &out, unsigned count, uint8_t type)
{
    size_t start = out.size();
    out.push_back(uint8_t(0x80 | (count & 0x1F)));
    out.push_back(type);
    out.push_back(0);
    out.push_back(0);
    return start;
}

void Append32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    PutBe32(b, v);
    out.insert(out.end(), b, b + 4);
}

// A length octet and up to 255 bytes of text (SDES items, the BYE reason).
void AppendText(std::vector<uint8_t> &out, const void *text, size_t len)
{
    if (len > 255)
        len = 255;
    const uint8_t *bytes = static_cast<const uint8_t *>(text);
    out.push_back(uint8_t(len));
    out.insert(out.end(), bytes, bytes + len);
}

// Pads with null octets to the next 32-bit boundary and writes the length in
// 32-bit words minus one.
void Finish(std::vector<uint8_t> &out, size_t start)
{
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
    PutBe16(out.data() + start + 2, uint16_t((out.size() - start) / 4 - 1));
}

}  // namespace

void RtcpAppendSenderReport(std::vector<uint8_t> &out, uint32_t ssrc, const RtcpSenderInfo &info)
{
    size_t start = Begin(out, 0, RTCP_SR);
    Append32(out, ssrc);
    Append32(out, info.ntp_msw);
    Append32(out, info.ntp_lsw);
    Append32(out, info.rtp_timestamp);
    Append32(out, info.packet_count);
    Append32(out, info.octet_count);
    Finish(out, start);
}

void RtcpAppendEmptyReceiverReport(std::vector<uint8_t> &out, uint32_t ssrc)
{
    size_t start = Begin(out, 0, RTCP_RR);
    Append32(out, ssrc);
    Finish(out, start);
}

void RtcpAppendSdesCname(std::vector<uint8_t> &out, uint32_t ssrc, const char *cname, size_t len)
{
    size_t start = Begin(out, 1, RTCP_SDES);
    Append32(out, ssrc);
    out.push_back(kSdesCname);
    AppendText(out, cname, len);
    // The item list ends with at least one null octet, then pads to 32 bits.
    out.push_back(0);
    Finish(out, start);
}

void RtcpAppendBye(std::vector<uint8_t> &out, uint32_t ssrc, const uint8_t *reason, size_t len)
{
    size_t start = Begin(out, 1, RTCP_BYE);
    Append32(out, ssrc);
    if (len > 0)
        AppendText(out, reason, len);
    Finish(out, start);
}

}  // namespace kes::rtp
