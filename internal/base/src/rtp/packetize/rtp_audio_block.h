// One block of PCM sound into RTP packets of at most kRtpMaxPayload bytes.
#pragma once

#include <cstdint>

#include "rtp_packet_sink.h"

constexpr uint8_t kRtpPayloadL16 = 96;

// Sends len bytes of data in chunks of 1444 bytes and a shorter rest. The block
// steps the timestamp by the increment from *last_pts to pts at rate Hz
// (*last_pts becomes pts): each chunk before the last by its samples, so that
// every packet carries its first sample's time, the last by the rest; with the rounding's rest carried in *tick_carry from
// block to block, so that the sound clock keeps pace with the samples; the first
// packet sent while *audio_started is clear carries the marker and sets it.
// Nothing is sent for len 0.
void rtp_send_audio_block(RtpPacketSink *sink, const uint8_t *data, uint32_t len, uint64_t pts,
                          uint64_t *last_pts, uint32_t *tick_carry, uint32_t rate,
                          bool *audio_started);
