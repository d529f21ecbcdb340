#include "sdp.h"

#include <cstdio>

int RtpSdpBody(char *out, size_t size, const stRtspAnswerInfo_t &info)
{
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
    return size_t(n) < size ? n : int(size - 1);
}
