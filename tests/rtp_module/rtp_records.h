// Stream records as the upstream sender threads hand them to the Rtp module.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream_data.h"
#include "sys_ports.h"

// Owns the packs and bytes that one encoded-video record points into.
struct VideoRecord {
    // The record keeps raw pointers into these two vectors, so neither may be resized after
    // construction. A copied struct would still point at the packs and bytes of its source.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<stStreamPack_t> packs;
    stStreamData_t record{};

    VideoRecord(uint32_t format, std::vector<std::vector<uint8_t>> packBytes,
                std::vector<bool> ends, uint64_t pts)
        : bytes(std::move(packBytes))
    {
        // The ends list is indexed by pack number without a check, so it needs at least one flag
        // for each pack.
        for (size_t i = 0; i < bytes.size(); ++i)
            packs.push_back({uint32_t(bytes[i].size()), uint8_t(ends[i] ? 1 : 0), bytes[i].data()});
        record.streamType = E_STREAM_VIDEO_CODEC;
        record.format = format;
        record.packCount = uint32_t(packs.size());
        // Taken only after the loop, because push_back may move the array as it grows.
        record.packs = packs.data();
        record.pts = pts;
    }
};

struct AudioRecord {
    std::vector<uint8_t> bytes;
    stStreamData_t record{};

    AudioRecord(uint32_t format, std::vector<uint8_t> data, uint64_t pts) : bytes(std::move(data))
    {
        record.streamType = E_STREAM_AUDIO;
        record.format = format;
        record.width = 48000;
        record.height = 16;
        record.dataLength = uint32_t(bytes.size());
        record.audioData = bytes.data();
        record.pts = pts;
    }
};
