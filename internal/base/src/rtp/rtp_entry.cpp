/*
 * Turns one upstream record into the pool entry the senders later read. RtpBuildEntry resets the
 * entry and the frame count, checks stream type and format, and hands over to the picture or the
 * sound builder. Both copy the bytes, so the entry does not depend on the record's buffers
 * afterwards.
 */
#include "rtp_entry.h"

#include <cstring>

#include "kes_macros.h"
#include "sys_ports.h"

namespace {

void BuildCodedVideo(const stStreamData_t &record, stRtpEntry_t *entry, uint32_t *frameEnds)
{
    const bool jpeg = record.format == MI_STREAM_FORMAT_JPEG;
    const uint8_t *tag = record.format == MI_STREAM_FORMAT_H264 ? kRtpH264EndTag : kRtpH265EndTag;
    size_t total = 0;
    for (uint32_t i = 0; i < record.packCount; ++i) {
        const stStreamPack_t &pack = record.packs[i];
        KES_ASSERT(jpeg || pack.length != 0);
        // The first pass only sums sizes, so the buffer is allocated once: packs of 100 and 50
        // bytes, the second ending the frame, need 158 with the tag.
        total += pack.length;
        if (!jpeg && pack.endOfFrame)
            total += kRtpEndTagLen;
    }
    entry->data.assign(total, 0);
    size_t at = 0;
    bool frameEnd = false;
    for (uint32_t i = 0; i < record.packCount; ++i) {
        const stStreamPack_t &pack = record.packs[i];
        memcpy(entry->data.data() + at, pack.data, pack.length);
        at += pack.length;
        frameEnd = pack.endOfFrame != 0;
        if (!jpeg && frameEnd) {
            // Not stepped over: a following pack takes the tag's place.
            memcpy(entry->data.data() + at, tag, kRtpEndTagLen);
            ++*frameEnds;
        }
    }
    // A JPEG entry keeps the default frame end and time, and gets no tag.
    if (!jpeg) {
        entry->frameEnd = frameEnd;
        entry->pts = record.pts;
    }
}

void BuildAudio(const stStreamData_t &record, stRtpEntry_t *entry)
{
    const uint8_t *in = static_cast<const uint8_t *>(record.audioData);
    entry->data.assign(in, in + record.dataLength);
    // Raw audio keeps its byte order. For PCM each pair is swapped, reading from the source so no
    // temporary is needed; of 5 bytes the last stays as copied.
    if (record.format == kRtpFormatPcm) {
        // L16 is carried in network byte order; the samples come little-endian.
        for (uint32_t i = 0; i + 1 < record.dataLength; i += 2) {
            entry->data[i] = in[i + 1];
            entry->data[i + 1] = in[i];
        }
    }
    entry->pts = record.pts;
}

}  // namespace

void RtpBuildEntry(const stStreamData_t &record, stRtpEntry_t *entry, uint32_t *frameEnds)
{
    *entry = stRtpEntry_t{};
    *frameEnds = 0;
    if (record.streamType == E_STREAM_VIDEO_CODEC) {
        KES_ASSERT(record.format == MI_STREAM_FORMAT_H264 || record.format == MI_STREAM_FORMAT_H265 ||
                   record.format == MI_STREAM_FORMAT_JPEG);
        BuildCodedVideo(record, entry, frameEnds);
    } else {
        KES_ASSERT(record.streamType == E_STREAM_AUDIO);
        KES_ASSERT(record.format == kRtpFormatPcm || record.format == kRtpFormatAudioRaw);
        BuildAudio(record, entry);
    }
}
