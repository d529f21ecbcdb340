#include "rtp_video_frame.h"

#include <cstdio>
#include <cstring>

#include "rtp_fragment.h"
#include "rtp_frame_tag.h"
#include "rtp_pts.h"

namespace {

constexpr uint32_t kLongStartCode = 4;

bool IsLongStartCode(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

uint32_t StartCodeLength(const uint8_t *data, uint32_t len)
{
    if (len >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        return 3;
    if (len >= 4 && IsLongStartCode(data))
        return 4;
    return 0;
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

    for (uint32_t i = start; i + kLongStartCode <= len; ++i) {
        if (!IsLongStartCode(data + i))
            continue;
        rtp_split_packet_send(sink, data + start - 1, i - start, payload_type, 0, false);
        // Fragmenting that NAL unit changed only bytes before i.
        start = i + kLongStartCode;
        i = start - 1;
    }
    if (start < len)
        rtp_split_packet_send(sink, data + start - 1, len - start, payload_type, inc, frame_end);
    return 0;
}
