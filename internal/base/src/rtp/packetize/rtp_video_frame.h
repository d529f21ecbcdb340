// One encoded picture frame (Annex B byte stream) into RTP packets.
#pragma once

#include <cstdint>

#include "mi_types.h"
#include "rtp_packet_sink.h"

constexpr uint32_t kRtpVideoClock = 90000;
// 96 for MI_STREAM_FORMAT_H264, 97 for H.265 and anything else.
uint8_t rtp_video_payload_type(uint32_t video_type);

// Sends the frame in data (len bytes, changed in place) NAL unit by NAL unit:
//  - 12 bytes or less are no frame worth sending;
//  - an 8-byte H.265 end tag (ending 3C 00 53 53) is dropped; H.264's stays and
//    goes out as the frame's last NAL unit;
//  - the frame must begin with a start code (00 00 01 or 00 00 00 01); every
//    later start code of either length ends a NAL unit (without the zero bytes
//    before it), so no NAL unit goes out holding another;
//  - the last NAL unit carries the marker (when frame_end is set) and the
//    timestamp increment since *last_pts; with frame_end clear every packet has
//    marker 0 and increment 0 and *last_pts stays.
// Returns 0 (also when nothing was worth sending), -1 for a frame without a
// leading start code, which is dropped.
int rtp_send_video_frame(RtpPacketSink *sink, uint8_t *data, uint32_t len, bool frame_end,
                         uint64_t pts, uint64_t *last_pts, uint8_t payload_type);
