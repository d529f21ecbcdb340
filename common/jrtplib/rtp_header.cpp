/*
 * Packs the header fields bytewise into the caller's buffer, which must have room for
 * kRtpHeaderSize bytes.
 */
#include "rtp_header.h"

namespace kes::rtp {

void RtpWriteHeader(uint8_t *out, const RtpHeaderFields &fields)
{
    out[0] = 2 << 6;
    // The mask keeps an oversized payload type out of the marker bit: 200 would go out as 72.
    out[1] = uint8_t((fields.marker ? 0x80 : 0) | (fields.payload_type & 0x7F));
    PutBe16(out + 2, fields.sequence);
    PutBe32(out + 4, fields.timestamp);
    PutBe32(out + 8, fields.ssrc);
}

}  // namespace kes::rtp
