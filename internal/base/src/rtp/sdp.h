// The session description of the broadcast stream: L16 stereo on payload type 96
// (track1) and H.265 on payload type 97 (track2), both to the broadcast address.
#pragma once

#include <cstddef>

#include "rtsp_answers.h"

// Writes the description into out and returns its length, cut to fit.
int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info);
