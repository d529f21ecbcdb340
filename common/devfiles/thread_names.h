// The names of mediacast's threads that the other programs look for: linkagent's
// supervision in the process list (pstree), the web page's status in /proc. A
// sender thread is named after its output port's section in the pipeline
// description, so the box's description must keep these sections (a test loads
// the shipped one and checks the threads it starts).
#pragma once

// The file module's output threads: the stored no-signal picture (port 0) and the
// unsupported-signal picture (port 1).
constexpr const char *const kStoredPictureThreads[2] = {"FILE_OUT_0", "FILE_OUT_1"};
// The encoder's output thread: the live picture.
constexpr char kLivePictureThread[] = "VENC_OUT_0";

// The Rtp module's threads: the picture and sound senders, the RTSP server. The
// kernel keeps the first 15 characters of a name: the process list shows
// "RtpSendMediaAud" and "RtpSessionAccep".
constexpr char kRtpVideoThread[] = "RtpSendMedia";
constexpr char kRtpAudioThread[] = "RtpSendMediaAudio";
constexpr char kRtspThread[] = "RtpSessionAccept";
