// One queued item of an Rtp buffer pool, built from a stream record before the
// pool lock is taken.
#pragma once

#include <cstdint>
#include <vector>

#include "mi_types.h"
#include "rtp_frame_tag.h"
#include "stream_data.h"

// Sound formats of the stream records the module takes (the picture's are
// MI_STREAM_FORMAT_*).
constexpr uint32_t kRtpFormatPcm = 0;
constexpr uint32_t kRtpFormatAudioRaw = 2;

typedef struct {
    std::vector<uint8_t> data;
    uint32_t seq;
    uint32_t readers;  // consumers still to take it
    bool end;          // no data: the pool is finished
    uint64_t pts;      // microseconds
    bool frameEnd;     // video: the last pack ended a frame
} stRtpEntry_t;

// Builds the entry of a record; impossible kinds and formats end the process.
// H.264/H.265 packs are concatenated, each frame-ending pack followed by the
// codec's end tag (a later pack overwrites it, its 8 counted bytes stay as zeros
// at the end); PCM samples are byte-swapped into network order. frameEnds counts
// the frame-ending packs.
void RtpBuildEntry(const stStreamData_t &record, stRtpEntry_t *entry, uint32_t *frameEnds);
