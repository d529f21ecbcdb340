// Where the packetizers hand every finished RTP payload: one call per packet, with
// the payload type, marker and timestamp increment that packet goes out with.
// The Rtp module's sink takes the send lock and waits for the socket around each
// call, so packets of the two streams interleave one at a time.
#pragma once

#include <cstdint>

class RtpPacketSink {
public:
    virtual void SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                         uint32_t timestamp_inc) = 0;

protected:
    ~RtpPacketSink() = default;
};
