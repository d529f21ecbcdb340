// A packet sink that keeps a copy of every packet it is handed, and where in the
// caller's buffer the packet lay.
#pragma once

#include <cstdint>
#include <vector>

#include "rtp_packet_sink.h"

struct SentPacket {
    std::vector<uint8_t> bytes;
    const uint8_t *where;
    uint8_t pt;
    bool mark;
    uint32_t inc;
};

class RecordingSink : public RtpPacketSink {
public:
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t pt, bool mark,
                 uint32_t inc) override
    {
        packets.push_back({std::vector<uint8_t>(payload, payload + len), payload, pt, mark, inc});
    }

    std::vector<uint32_t> Sizes() const
    {
        std::vector<uint32_t> sizes;
        for (const SentPacket &p : packets)
            sizes.push_back(uint32_t(p.bytes.size()));
        return sizes;
    }

    std::vector<SentPacket> packets;
};
