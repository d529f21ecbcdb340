// The session description of the broadcast stream: L16 stereo on payload type 96
// (track1) and H.265 on payload type 97 (track2), both to the broadcast address.
#pragma once

#include <cstddef>

#include "rtsp_answers.h"

// Writes the description into out and returns its length, cut to fit.
int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info);

// Where the box's web server serves the same description, for players that take
// it from http://BOX/main_stream.sdp rather than from RTSP.
constexpr char kRtpSdpFile[] = "/tmp/app/web/main_stream.sdp";
// Writes the description there, whole or not at all; 0, or -1 after logging why.
int RtpWriteSdpFile(const stRtspAnswerInfo_t &info);
