// One NAL unit into RTP packets: a single NAL unit packet when it fits the payload
// limit, else fragmentation units, FU-A of RFC 6184 for H.264 and FU of RFC 7798
// for H.265. The payload headers are written in place over the bytes just before
// each fragment, so no packet is copied together; the NAL unit's buffer and the
// byte before it are changed.
#pragma once

#include <cstdint>

#include "rtp_packet_sink.h"

constexpr uint32_t kRtpMaxPayload = 1444;
constexpr uint8_t kRtpPayloadH264 = 96;
constexpr uint8_t kRtpPayloadH265 = 97;

// RFC 6184 section 5.8: FU indicator (F, NRI of the NAL unit, type 28) and FU
// header (S, E, R, the NAL unit's type).
//   +---------------+---------------+
//   |0|1|2|3|4|5|6|7|0|1|2|3|4|5|6|7|
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |F|NRI|  Type   |S|E|R|  Type   |
//   +---------------+---------------+
constexpr uint8_t kFuaType = 28;
// RFC 7798 section 4.4.3: payload header (F, type 49, LayerId, TID copied) and
// FU header (S, E, the NAL unit's type).
//   +---------------+---------------+---------------+
//   |F|   Type    |  LayerId  | TID |S|E|  FuType   |
//   +---------------+---------------+---------------+
constexpr uint8_t kHevcFuType = 49;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

// nal_prev points at the byte before the NAL unit of nal_len bytes. Payload type
// 96 is H.264; any other is taken for H.265. The last packet carries mark and
// timestamp_inc, every other packet marker 0 and increment 0. Returns 0, or -1
// without sending when sink or nal_prev is null or nal_len is 0.
int rtp_split_packet_send(RtpPacketSink *sink, uint8_t *nal_prev, uint32_t nal_len,
                          uint8_t payload_type, uint32_t timestamp_inc, bool mark);
