#include "rtp_video_frame.h"

#include <cstdio>
#include <cstring>

#include "annexb_scan.h"
#include "rtp_fragment.h"
#include "rtp_frame_tag.h"
#include "rtp_pts.h"

namespace {

constexpr uint32_t kLongStartCode = 4;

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

    AnnexBUnit unit;
    if (!AnnexBNextUnit(data, 0, len, &unit) || unit.prefix != 0) {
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

    // Each unit is found before the one ahead of it is sent: fragmenting a unit
    // rewrites its own bytes and the byte before it.
    for (AnnexBUnit next; AnnexBNextUnit(data, unit.end, len, &next); unit = next)
        if (unit.end > unit.begin)
            rtp_split_packet_send(sink, data + unit.begin - 1, uint32_t(unit.end - unit.begin),
                                  payload_type, 0, false);
    if (unit.begin < len)
        rtp_split_packet_send(sink, data + unit.begin - 1, uint32_t(len - unit.begin), payload_type,
                              inc, frame_end);
    return 0;
}
