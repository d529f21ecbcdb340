/*
 * Cuts one NAL unit into payloads for the sink without copying it to a second buffer. A unit
 * within the limit goes out whole; a longer one loses its own header, whose fields are rebuilt in
 * front of every fragment.
 */
#include "rtp_fragment.h"

#include <cstdio>

int rtp_split_packet_send(RtpPacketSink *sink, uint8_t *nal_prev, uint32_t nal_len,
                          uint8_t payload_type, uint32_t timestamp_inc, bool mark)
{
    if (!sink || !nal_prev || nal_len == 0) {
        printf("file(%s),func(%s),line[%d], error!!!!\n", __FILE__, __func__, __LINE__);
        return -1;
    }
    uint8_t *nal = nal_prev + 1;
    if (nal_len <= kRtpMaxPayload) {
        sink->SendOne(nal, nal_len, payload_type, mark, timestamp_inc);
        return 0;
    }

    // The NAL unit header is replaced by the payload header and FU header, and
    // its type moves into the FU header.
    uint8_t head[3];
    uint32_t h;
    if (payload_type == kRtpPayloadH264) {
        h = 2;
        head[0] = uint8_t((nal[0] & 0xE0) | kFuaType);
        head[1] = uint8_t(nal[0] & 0x1F);
    } else {
        h = 3;
        head[0] = uint8_t((nal[0] & 0x81) | (kHevcFuType << 1));
        head[1] = nal[1];
        head[2] = uint8_t((nal[0] >> 1) & 0x3F);
    }
    uint32_t nal_header = h - 1;
    uint8_t *payload = nal + nal_header;
    uint32_t left = nal_len - nal_header;
    // An H.264 unit of 3000 bytes leaves 2999 after its header; with pieces of 1442 the fragments
    // take 1442, 1442 and 115.
    const uint32_t piece = kRtpMaxPayload - h;

    bool first = true;
    while (left > 0) {
        uint32_t take = left < piece ? left : piece;
        bool last = take == left;
        // From the second fragment on, this overwrites bytes already passed to SendOne, so a sink
        // that keeps a payload must copy it.
        uint8_t *packet = payload - h;
        for (uint32_t i = 0; i < h; ++i)
            packet[i] = head[i];
        packet[h - 1] = uint8_t(head[h - 1] | (first ? kFuStart : 0) | (last ? kFuEnd : 0));
        sink->SendOne(packet, h + take, payload_type, last && mark, last ? timestamp_inc : 0);
        payload += take;
        left -= take;
        first = false;
    }
    return 0;
}
