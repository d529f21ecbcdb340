#include "rtp_video_frame.h"

#include <cstdio>
#include <cstring>

#include "rtp_fragment.h"
#include "rtp_frame_tag.h"
#include "rtp_pts.h"

namespace {

constexpr uint32_t kShortStartCode = 3;
constexpr uint32_t kLongStartCode = 4;

bool IsShortStartCode(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

uint32_t StartCodeLength(const uint8_t *data, uint32_t len)
{
    if (len >= kShortStartCode && IsShortStartCode(data))
        return kShortStartCode;
    if (len >= kLongStartCode && data[0] == 0 && IsShortStartCode(data + 1))
        return kLongStartCode;
    return 0;
}

// Where the first 00 00 01 at or after from begins, or len when none is left.
// The scan jumps from one 01 byte to the next (memchr), which in coded
// pictures are far apart.
uint32_t NextShortStartCode(const uint8_t *data, uint32_t from, uint32_t len)
{
    for (uint32_t i = from + 2; i < len; ++i) {
        const void *one = memchr(data + i, 1, len - i);
        if (one == nullptr)
            break;
        i = uint32_t(static_cast<const uint8_t *>(one) - data);
        if (data[i - 1] == 0 && data[i - 2] == 0)
            return i - 2;
    }
    return len;
}

// Only the tag's NAL unit is compared, whatever start code stands before it.
bool EndsWithH265Tag(const uint8_t *data, uint32_t len)
{
    const uint32_t unit = kRtpEndTagLen - kLongStartCode;
    return memcmp(data + len - unit, kRtpH265EndTag + kLongStartCode, unit) == 0;
}

}  // namespace

uint8_t rtp_video_payload_type(uint32_t video_type)
{
    return video_type == MI_STREAM_FORMAT_H264 ? kRtpPayloadH264 : kRtpPayloadH265;
}

int rtp_send_video_frame(RtpPacketSink *sink, uint8_t *data, uint32_t len, bool frame_end,
                         uint64_t pts, uint64_t *last_pts, uint8_t payload_type)
{
    if (len <= kShortestFrame)
        return 0;
    if (EndsWithH265Tag(data, len))
        len -= kRtpEndTagLen;

    uint32_t start = StartCodeLength(data, len);
    if (start == 0) {
        // Every NAL unit is rewritten in place from the byte before it, which a
        // frame without a leading start code does not have.
        printf("file(%s),func(%s),line[%d], no start code, frame dropped\n", __FILE__, __func__,
               __LINE__);
        return -1;
    }

    uint32_t inc = 0;
    if (frame_end) {
        inc = rtp_Calculation_pts(pts, *last_pts, kRtpVideoClock);
        *last_pts = pts;
    }

    // Annex B lets an encoder write 00 00 01 as well as 00 00 00 01 before a NAL
    // unit, and emulation prevention keeps 00 00 01 out of every NAL unit, so
    // each prefix ends one. The zeros before a prefix (a 4-byte start code's
    // first byte, trailing zero bytes) belong to no NAL unit.
    for (uint32_t i = NextShortStartCode(data, start, len); i < len; i = NextShortStartCode(data, start, len)) {
        uint32_t end = i;
        while (end > start && data[end - 1] == 0)
            --end;
        if (end > start)
            rtp_split_packet_send(sink, data + start - 1, end - start, payload_type, 0, false);
        // Fragmenting that NAL unit changed only bytes before i.
        start = i + kShortStartCode;
    }
    if (start < len)
        rtp_split_packet_send(sink, data + start - 1, len - start, payload_type, inc, frame_end);
    return 0;
}
