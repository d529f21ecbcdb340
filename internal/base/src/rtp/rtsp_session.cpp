// rtp_pease_msg: one request in, one answer out.
#include <cstdio>
#include <cstring>

#include "debug_log.h"
#include "mi_types.h"
#include "rtp_state.h"
#include "rtsp_answers.h"
#include "rtsp_connections.h"
#include "rtsp_server.h"

stRtspAnswerInfo_t RtspAnswerInfo(void)
{
    const stRtpGlobal_t &g = RtpGlobal();
    auto main = g.streams.find(kRtpMainStream);
    const uint32_t videoType =
        main != g.streams.end() ? main->second.uintVideoType : uint32_t(MI_STREAM_FORMAT_H265);
    return {g.ownAddr,          g.broadcastAddr,    g.ports.clientVideoRtpPort,
            g.ports.clientAudioRtpPort, g.audioSampleRate, g.sessionId, videoType};
}

namespace {

// rtp_pease_msg returns these to Serve, whose own kPlay must keep the same value 3.
enum { kOptions = 0, kDescribe = 1, kSetup = 2, kPlay = 3, kTeardown = 4 };

void Send(int fd, const char *answer, int len, bool shortBanner)
{
    // The result is not passed on: a failed send marks the connection dropped, and Serve looks for
    // that mark once rtp_pease_msg has returned.
    RtspSendAnswer(fd, answer, size_t(len));
    if (!RtpGlobal().settings.debugRtp)
        return;
    if (shortBanner)
        printf("func(%s),line[%d], send_size=%d ,data:<<<<<<<<<<<<<<<<<<\n%s\n\n",
               "rtp_pease_msg", __LINE__, len, answer);
    else
        printf("func(%s),line[%d], send_size=%d ,data:<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"
               "<<<<<\n%s\n\n",
               "rtp_pease_msg", __LINE__, len, answer);
}

void Teardown(int fd)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    int i = RtspFindConnection(fd);
    // A descriptor outside the table has no entry to remove and is left open.
    if (i < 0)
        return;
    printf("file(%s),func(%s),line[%d],get TEARDOWN,i=%d,fd=%d\n", __FILE__, "rtp_pease_msg",
           __LINE__, i, fd);
    printf("file(%s),func(%s),line[%d],get TEARDOWN,fd=%d,close fd\n", __FILE__, "rtp_pease_msg",
           __LINE__, fd);
    // Worked out before the removal, which changes count: with i=1 and count=3 a connection
    // follows.
    bool follows = i + 1 < conn.count;
    RtspRemoveConnection(i);
    if (follows)
        printf("file(%s),func(%s),line[%d],get TEARDOWN,fd=%d\n\n", __FILE__, "rtp_pease_msg",
               __LINE__, fd);
}

}  // namespace

int rtp_pease_msg(const char *text, int fd)
{
    if (text == nullptr) {
        LogWrite(4, "func(%s),line[%d]\n", __func__, __LINE__);
        return -1;
    }
    const int cseq = RtspCSeq(text);
    char date[64];
    RtspDate(date, sizeof(date));
    char answer[kRtspAnswerSize];
    const stRtspAnswerInfo_t info = RtspAnswerInfo();

    // The whole text is searched, not only the request line.
    if (strstr(text, "OPTIONS") != nullptr) {
        printf("func(%s),line[%d],get fd=%d options\n", __func__, __LINE__, fd);
        // The builder fills answer and returns its length while the arguments are evaluated, so
        // the text is complete when Send starts.
        Send(fd, answer, RtspOptionsAnswer(answer, cseq, date), true);
        return kOptions;
    }
    if (strstr(text, "DESCRIBE") != nullptr) {
        printf("func(%s),line[%d],get fd=%d, DESCRIBE\n", __func__, __LINE__, fd);
        Send(fd, answer, RtspDescribeAnswer(answer, cseq, date, info), false);
        return kDescribe;
    }
    if (strstr(text, "SETUP") != nullptr) {
        printf("func(%s),line[%d],get fd=%d SETUP,cseq=%d\n", __func__, __LINE__, fd, cseq);
        // track1 is the audio track's control name in RtpSdpBody; a text without it passes false.
        bool track1 = strstr(text, "track1") != nullptr;
        Send(fd, answer, RtspSetupAnswer(answer, cseq, date, info, track1), false);
        return kSetup;
    }
    if (strstr(text, "PLAY") != nullptr) {
        printf("func(%s),line[%d],get fd=%d PLAY,cseq=%d\n", __func__, __LINE__, fd, cseq);
        Send(fd, answer, RtspPlayAnswer(answer, cseq, date, info), false);
        return kPlay;
    }
    if (strstr(text, "TEARDOWN") != nullptr) {
        printf("func(%s),line[%d],get fd=%d TEARDOWN,cseq=%d\n", __func__, __LINE__, fd, cseq);
        Send(fd, answer, RtspTeardownAnswer(answer, cseq, date), false);
        // After the answer, because this closes fd; Serve then finds no entry for it and leaves
        // the table alone.
        Teardown(fd);
        return kTeardown;
    }
    return kOptions;
}
