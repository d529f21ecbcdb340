// What the sender's replay and its floor program (bench/rtp_floor) share: a
// stored frame handed to the picture packetizer as the Rtp module hands it, the
// frame-rate clock they send by, and the CPU time they count.
#pragma once

#include <time.h>

#include <cstdint>
#include <vector>

#include "access_units.h"
#include "rtp_packet_sink.h"

// Packetizes frame u of stream (with the encoder's end tag, time stamp *pts
// moved on by period microseconds) into sink; scratch holds the frame's copy,
// which the packetizer writes its headers into.
void PacketizeStoredFrame(RtpPacketSink *sink, const std::vector<uint8_t> &stream, const AccessUnit &u,
                          bool hevc, uint64_t period, uint64_t *pts, uint64_t *last_pts,
                          std::vector<uint8_t> *scratch);

// Wakes up once a frame period, counted from its creation.
class FrameClock {
public:
    explicit FrameClock(uint64_t period_us);
    void WaitNext();

private:
    uint64_t periodNs_;
    timespec next_{};
};

// User and system CPU seconds of this process so far.
double CpuSeconds();
