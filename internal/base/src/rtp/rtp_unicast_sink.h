// The packet sink of the two senders when standard RTSP sessions exist: every
// packet goes on to the broadcast's sink as before, and a copy of the frame's
// payloads is kept, to go to the sessions at the frame's end (Flush). The
// packetizer runs once whatever the number of sessions, and the copy's buffers
// are kept from frame to frame on each sender thread, so that a frame costs no
// allocation once the largest has been seen.
#pragma once

#include <cstdint>
#include <vector>

#include "rtp_packet_sink.h"
#include "rtp_session.h"

class RtpUnicastSink : public RtpPacketSink {
public:
    // track: kStdAudio or kStdVideo of rtsp_std_sessions.h.
    RtpUnicastSink(RtpPacketSink *broadcast, int track);
    // Drops what was not flushed, as the frame's sends would not go.
    ~RtpUnicastSink();
    RtpUnicastSink(const RtpUnicastSink &) = delete;
    RtpUnicastSink &operator=(const RtpUnicastSink &) = delete;

    void SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                 uint32_t timestamp_inc) override;
    // The frame's packets to the sessions; key: a picture a player may start at;
    // pts: the frame's presentation time (us).
    void Flush(bool key, uint64_t pts);

private:
    RtpPacketSink *broadcast_;
    int track_;
    bool keep_;  // some session plays the track
    struct Kept {
        std::vector<uint8_t> payloads;
        std::vector<size_t> offsets;
        std::vector<kes::rtp::RtpOutgoing> packets;
    };
    // The sender thread's, for the track; empty between frames.
    static Kept &KeptOf(int track);
    void Clear();
    Kept &kept_;
};
