// The compound-packet reader of rtcp_packets.h (a template, so it lives here).
#pragma once

#include "rtp_header.h"

namespace kes::rtp {

template <typename Note>
bool RtcpReadCompound(const uint8_t *data, size_t len, Note note)
{
    if (len < 8 || len % 4 != 0)
        return false;
    // The first packet must be a report and carry no padding (A.2).
    if ((data[0] & 0xE0) != 0x80 || (data[1] != RTCP_SR && data[1] != RTCP_RR))
        return false;
    size_t pos = 0;
    while (pos < len) {
        const uint8_t *p = data + pos;
        if (len - pos < 4 || (p[0] >> 6) != 2)
            return false;
        size_t size = (size_t(GetBe16(p + 2)) + 1) * 4;
        if (size > len - pos)
            return false;
        bool padded = (p[0] & 0x20) != 0;
        if (padded && pos + size != len)
            return false;   // only the last packet may be padded
        unsigned count = p[0] & 0x1F;
        switch (p[1]) {
        case RTCP_SR:
        case RTCP_RR:
            if (size < 8)
                return false;
            note(GetBe32(p + 4), p[1] == RTCP_SR ? RtcpSourceNote::SenderReport
                                                 : RtcpSourceNote::Report);
            break;
        case RTCP_BYE:
            if (size < 4 + 4 * size_t(count))
                return false;
            for (unsigned i = 0; i < count; ++i)
                note(GetBe32(p + 4 + 4 * i), RtcpSourceNote::Bye);
            break;
        default:
            break;
        }
        pos += size;
    }
    return true;
}

}  // namespace kes::rtp
