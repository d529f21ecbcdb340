/*
 * Builds the RTSP answers as text and reads the one request field they echo. The caller takes the
 * number from RtspCSeq and the date from RtspDate, then passes both to the answer function for the
 * method. Nothing is stored between calls.
 */
#include "rtsp_answers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sdp.h"

namespace {

// Turns snprintf's result into the bytes really in the buffer: an error gives 0, and a wanted
// length of 2500 gives 2047, as the last byte holds the terminator.
int Fitted(int n)
{
    if (n < 0)
        return 0;
    return size_t(n) < kRtspAnswerSize ? n : int(kRtspAnswerSize - 1);
}

}  // namespace

void RtspDate(char *out, size_t size)
{
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    // On 0 the buffer's content is unspecified, so it is made an empty string. The full text is 30
    // characters and needs 31 bytes.
    if (strftime(out, size, " %a, %b %d %Y %H:%M:%S GMT", &utc) == 0 && size > 0)
        out[0] = '\0';
}

int RtspCSeq(const char *request)
{
    // The match is case-sensitive and takes the first occurrence. "CSeq: 7" gives 7, and text
    // without digits gives 0.
    const char *at = strstr(request, "CSeq:");
    if (at == nullptr)
        return 0;
    at += strlen("CSeq:");
    while (*at == ' ')
        ++at;
    // As atoi reads it, without atoi's undefined overflow.
    long value = strtol(at, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

int RtspOptionsAnswer(char *out, int cseq, const char *date)
{
    return Fitted(snprintf(out, kRtspAnswerSize,
                           "RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\n"
                           "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n",
                           cseq, date));
}

int RtspDescribeAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info)
{
    char body[kRtspAnswerSize];
    // The body is built first because its length goes into the Content-Length header before it.
    int bodyLen = RtpSdpBody(body, sizeof(body), info);
    return Fitted(snprintf(out, kRtspAnswerSize,
                           "RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\n"
                           "Content-Base: rtsp://%s:%d/main_stream/\r\n"
                           "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
                           cseq, date, info.ownAddr, kRtspPort, bodyLen, body));
}

int RtspSetupAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info,
                    bool track1)
{
    // The second port announced is always the first plus one: 5004 would give 5004-5005. The
    // session id is padded to eight hex digits, as in the PLAY answer.
    int port = track1 ? info.clientAudioRtpPort : info.clientVideoRtpPort;
    return Fitted(snprintf(out, kRtspAnswerSize,
                           "RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\n"
                           "Transport: RTP/AVP;broadcast;destination=%s;source=%s;port=%d-%d\r\n"
                           "Session: %08X;timeout=65\r\n\r\n",
                           cseq, date, info.broadcastAddr, info.ownAddr, port, port + 1,
                           info.sessionId));
}

int RtspPlayAnswer(char *out, int cseq, const char *date, const stRtspAnswerInfo_t &info)
{
    return Fitted(snprintf(
        out, kRtspAnswerSize,
        "RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\nRange: npt=0.000-\r\nSession: %08X\r\n"
        "RTP-Info: url=rtsp://192.168.101.110:%d/main_stream/track1;seq=0;rtptime=0,"
        "url=rtsp://192.168.101.110:%d/main_stream/track2;seq=0;rtptime=0\r\n\r\n",
        cseq, date, info.sessionId, kRtspPort, kRtspPort));
}

int RtspTeardownAnswer(char *out, int cseq, const char *date)
{
    return Fitted(snprintf(out, kRtspAnswerSize, "RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\n\r\n",
                           cseq, date));
}
