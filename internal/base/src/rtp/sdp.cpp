/*
 * Fills the session description from the addresses, ports and sample rate it is given, and
 * publishes the same text as a file by writing a side file and renaming it.
 */
#include "sdp.h"

#include <cstdio>
#include <string>

#include "board.h"
#include "debug_log.h"

int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info)
{
    // 96 is passed twice, for the audio m= line and for its rtpmap, and the two must agree for a
    // player to match the format to the stream.
    int n = snprintf(
        out, size,
        "v=0\r\no=- 7211797 1 IN IP4 %s\r\ns=LIVE555 Streaming Media v2019.08.12\r\n"
        "i=LIVE555 Streaming Media v2019.08.12\r\nt=0 0\r\n"
        "a=tool:LIVE555 Streaming Media v2019.08.12\r\na=type:broadcast\r\na=control:*\r\n"
        "a=range:npt=0-\r\na=x-qt-text-nam:LIVE555 Streaming Media v2019.08.12\r\n"
        "a=x-qt-text-inf:LIVE555 Streaming Media v2019.08.12\r\n"
        "m=audio %d RTP/AVP %d\r\nc=IN IP4 %s\r\nb=AS:1536\r\na=rtpmap:%d L16/%d/2\r\n"
        "a=control:track1\r\n"
        "m=video %d RTP/AVP 97\r\nc=IN IP4 %s\r\nb=AS:2048\r\na=rtpmap:97 H265/90000\r\n"
        "a=fmtp:97 profile-space=0;profile-id=1;tier-flag=0;level-id=150;"
        "interop-constraints=000000000000;sprop-vps=QAEMAf//AWAAAAMAAAMAAAMAAAMAlqwJ;"
        "sprop-sps=QgEBAWAAAAMAAAMAAAMAAAMAlqADwIAQ5Y2uSTJrlnAIAAAfSAAHVOBA;"
        "sprop-pps=RAHgdrAmQA==\r\na=control:track2\r\n\r\n",
        info.ownAddr, info.clientAudioRtpPort, 96, info.broadcastAddr, 96, info.audioSampleRate,
        info.clientVideoRtpPort, info.broadcastAddr);
    if (n < 0)
        return 0;
    // snprintf returns the length the whole text would need: 2100 for a size of 2048 gives 2047,
    // the bytes in front of the closing zero.
    return size_t(n) < size ? n : int(size - 1);
}

int RtpWriteSdpFile(const stRtspAnswerInfo_t &info)
{
    char body[kRtspAnswerSize];
    const int len = RtpSdpBody(body, sizeof(body), info);
    // A player fetching it meanwhile gets the old description or the new one.
    const std::string path = BoardPath(kRtpSdpFile), part = path + ".part";
    FILE *f = fopen(part.c_str(), "we");
    bool ok = f != nullptr && fwrite(body, 1, size_t(len), f) == size_t(len);
    if (f != nullptr)
        ok = fclose(f) == 0 && ok;
    // fclose has flushed by now, so a full disk shows in ok and the old file is not replaced.
    ok = ok && rename(part.c_str(), path.c_str()) == 0;
    if (!ok) {
        remove(part.c_str());
        LogWrite(4, "the stream description %s could not be written\n", kRtpSdpFile);
        return -1;
    }
    return 0;
}
