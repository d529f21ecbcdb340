// The encoder's parameter sets as they last went out: the picture sender notes
// those of every frame that carries them (the encoder puts them before each key
// picture, and new ones when the source changes size), and the stream
// descriptions announce them, so a player can decode the first picture it gets.
#pragma once

#include <cstdint>
#include <string>

// Notes the parameter sets among the NAL units of an Annex B frame of the given
// video type (12 H.264, 13 H.265). True when the frame begins a key picture with
// its parameter sets, where a player may join. Safe from any thread.
bool RtpNoteParamSets(uint32_t video_type, const uint8_t *data, uint32_t len);
// Counts up whenever the noted parameter sets change.
uint32_t RtpParamSetsGeneration(void);
// The format parameters for the stream's a=fmtp line (without "a=fmtp:PT "):
// H.264's packetization-mode, profile-level-id and sprop-parameter-sets, H.265's
// profile, tier, level and sprop-vps/sps/pps, each as far as known.
std::string RtpFmtp(uint32_t video_type);
// Forgets what was noted (a new program run, or a test).
void RtpForgetParamSets(void);

// RFC 4648 base64 of len bytes.
std::string RtpBase64(const uint8_t *data, size_t len);
