// The standard RTSP server on TCP port 554 (RFC 2326, as FFmpeg, GStreamer's
// rtspsrc and mpv speak it), beside the box's own server: rtsp://BOX/main_stream
// with its tracks track1 (sound) and track2 (picture), each SET UP over UDP to
// the player's client ports or interleaved on its RTSP connection. Run by the
// thread "RtpSessionAccept" with the box's own server.
#pragma once

#include <string>

// Opens the listening socket and the sessions' UDP sockets; 0, or -1 after
// logging why (the box's own server serves on regardless).
int RtspStdOpen(void);
// Ends every session and connection and closes the sockets.
void RtspStdClose(void);

// One pass: takes new connections, answers every whole request, sends what
// waits in the connections' output and the sender reports due, reads the
// players' reports and ends the sessions whose time-out passed. True when a
// PLAY started a session, so that the caller can start the media flow.
bool RtspStdMonitor(void);

// The answer to one request on connection index (its status line first); the
// lock of the sessions held. Sets *played when a PLAY started a session.
std::string RtspStdAnswer(int index, const std::string &request, bool *played);
