// The session descriptions of the stream: L16 stereo on payload type 96
// (track1) and the picture as it is sent, H.264 on payload type 96 or H.265 on
// 97, with the encoder's own parameter sets as far as they went out (track2).
#pragma once

#include <cstddef>
#include <string>

#include "rtsp_answers.h"

// The broadcast's description, as the box's own server and its web server give
// it: both tracks to the broadcast address and the client ports. Written into
// out, its length returned, cut to fit.
int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info);
// The description of the standard server's unicast sessions: the same tracks,
// their addresses and ports left to SETUP.
std::string RtspStdSdpBody(const stRtspAnswerInfo_t &info);

// Where the box's web server serves the broadcast's description, for players
// that take it from http://BOX/main_stream.sdp rather than from RTSP.
constexpr char kRtpSdpFile[] = "/tmp/app/web/main_stream.sdp";
// Writes the description there, whole or not at all; 0, or -1 after logging why.
int RtpWriteSdpFile(const stRtspAnswerInfo_t &info);
