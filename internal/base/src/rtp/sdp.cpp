/*
 * Builds the SDP text that tells a player how to receive the stream's sound and picture. Both
 * descriptions take their codec lines from one helper, so payload number, rtpmap and fmtp agree
 * with the m=video line. One description fills a caller's buffer and is also written to disk; the
 * other is returned as a string. Nothing is kept between calls: each result depends on the info
 * passed in and the current parameter sets.
 */
#include "sdp.h"

#include <cstdio>
#include <string>

#include "board.h"
#include "debug_log.h"
#include "mi_types.h"
#include "rtp_audio_block.h"
#include "rtp_fragment.h"
#include "rtp_param_sets.h"

namespace {

// The picture's payload type, rtpmap and fmtp lines.
std::string VideoFormat(const stRtspAnswerInfo_t &info, int *pt)
{
    const bool h264 = info.videoType == MI_STREAM_FORMAT_H264;
    *pt = h264 ? kRtpPayloadH264 : kRtpPayloadH265;
    const std::string p = std::to_string(*pt);
    std::string lines = "a=rtpmap:" + p + (h264 ? " H264/90000\r\n" : " H265/90000\r\n");
    const std::string fmtp = RtpFmtp(info.videoType);
    // Without parameter sets to announce the fmtp line is left out whole, rather than sent empty.
    if (!fmtp.empty())
        lines += "a=fmtp:" + p + " " + fmtp + "\r\n";
    return lines;
}

}  // namespace

int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info)
{
    int pt = 0;
    const std::string video = VideoFormat(info, &pt);
    int n = snprintf(
        out, size,
        "v=0\r\no=- 7211797 1 IN IP4 %s\r\ns=LIVE555 Streaming Media v2019.08.12\r\n"
        "i=LIVE555 Streaming Media v2019.08.12\r\nt=0 0\r\n"
        "a=tool:LIVE555 Streaming Media v2019.08.12\r\na=type:broadcast\r\na=control:*\r\n"
        "a=range:npt=0-\r\na=x-qt-text-nam:LIVE555 Streaming Media v2019.08.12\r\n"
        "a=x-qt-text-inf:LIVE555 Streaming Media v2019.08.12\r\n"
        "m=audio %d RTP/AVP %d\r\nc=IN IP4 %s\r\nb=AS:1536\r\na=rtpmap:%d L16/%u/2\r\n"
        "a=control:track1\r\n"
        "m=video %d RTP/AVP %d\r\nc=IN IP4 %s\r\nb=AS:2048\r\n%sa=control:track2\r\n",
        info.ownAddr, info.clientAudioRtpPort, kRtpPayloadL16, info.broadcastAddr,
        kRtpPayloadL16, info.audioSampleRate, info.clientVideoRtpPort, pt, info.broadcastAddr,
        video.c_str());
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted, not what it wrote: with size 1000 and n 1200, 999
    // characters and the terminator are in out, so 999 is returned. size must be at least 1.
    return size_t(n) < size ? n : int(size - 1);
}

std::string RtspStdSdpBody(const stRtspAnswerInfo_t &info)
{
    int pt = 0;
    const std::string video = VideoFormat(info, &pt);
    char head[512];
    snprintf(head, sizeof(head),
             "v=0\r\no=- %u 1 IN IP4 %s\r\ns=main_stream\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
             "a=control:*\r\na=range:npt=0-\r\n"
             "m=audio 0 RTP/AVP %d\r\nb=AS:1536\r\na=rtpmap:%d L16/%u/2\r\na=control:track1\r\n"
             "m=video 0 RTP/AVP %d\r\nb=AS:4096\r\n",
             info.sessionId, info.ownAddr, kRtpPayloadL16, kRtpPayloadL16, info.audioSampleRate,
             pt);
    // The picture's lines vary in length with the fmtp, so they are joined here, outside head's
    // fixed 512 bytes.
    return head + video + "a=control:track2\r\n";
}

int RtpWriteSdpFile(const stRtspAnswerInfo_t &info)
{
    char body[kRtspAnswerSize];
    const int len = RtpSdpBody(body, sizeof(body), info);
    // A player fetching it meanwhile gets the old description or the new one.
    const std::string path = BoardPath(kRtpSdpFile), part = path + ".part";
    FILE *f = fopen(part.c_str(), "we");
    bool ok = f != nullptr && fwrite(body, 1, size_t(len), f) == size_t(len);
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    if (f != nullptr)
        ok = fclose(f) == 0 && ok;
    ok = ok && rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        remove(part.c_str());
        LogWrite(4, "the stream description %s could not be written\n", kRtpSdpFile);
        return -1;
    }
    return 0;
}
