// The end tag that the Rtp module writes behind the last pack of an encoded
// frame, so that the picture sender can tell where a frame of the encoder ends:
// a 4-byte start code and a NAL unit of four bytes no encoder writes (type 30 for
// H.264, type 30 for H.265 as 3C 00). The sender drops H.265's; H.264's goes out
// as the frame's last NAL unit.
#pragma once

#include <cstdint>

constexpr uint32_t kRtpEndTagLen = 8;
constexpr uint8_t kRtpH264EndTag[kRtpEndTagLen] = {0x00, 0x00, 0x00, 0x01, 0x1E, 0x00, 0x53, 0x53};
constexpr uint8_t kRtpH265EndTag[kRtpEndTagLen] = {0x00, 0x00, 0x00, 0x01, 0x3C, 0x00, 0x53, 0x53};

// A pooled picture of this many bytes or fewer (a start code and at most the end
// tag) carries nothing worth sending.
constexpr uint32_t kShortestFrame = 12;
