// The RTSP server's answers. Every answer is "200 OK" and describes the same
// broadcast stream whoever asks: no per-client media state exists.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kRtspPort = 6554;
constexpr size_t kRtspAnswerSize = 2048;

// What the answers announce.
typedef struct {
    const char *ownAddr;
    const char *broadcastAddr;
    int clientVideoRtpPort;
    int clientAudioRtpPort;
    uint32_t audioSampleRate;
    uint32_t sessionId;
    uint32_t videoType;  // 12 H.264, 13 H.265: the codec and payload type announced
} stRtspAnswerInfo_t;

// The Date header's value: " Mon, Dec 21 2026 09:48:05 GMT" (leading space).
void RtspDate(char *out, size_t size);
// The number after "CSeq:" and optional spaces; 0 when the request has none.
int RtspCSeq(const char *request);

// Each writes the whole answer into out (kRtspAnswerSize bytes) and returns its
// length, cut to fit.
int RtspOptionsAnswer(char *out, int cseq, const char *date);
int RtspDescribeAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info);
// track1 (sound) answers with the client audio ports, anything else the video's.
int RtspSetupAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info,
                    bool track1);
int RtspPlayAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info);
int RtspTeardownAnswer(char *out, int cseq, const char *date);
