// RTSP requests come from anyone on the LAN: whatever the text, the server must
// neither read past it nor answer beyond its buffer, and must name a method it
// knows or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "rtp_state.h"
#include "rtsp_answers.h"
#include "rtsp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        stRtpGlobal_t &g = RtpGlobal();
        strcpy(g.ownAddr, "192.168.101.110");
        strcpy(g.broadcastAddr, "192.168.101.255");
        g.ports.clientVideoRtpPort = 6254;
        g.ports.clientAudioRtpPort = 6258;
        g.audioSampleRate = 48000;
        // Answers go to no connection; the console stays quiet.
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    // One read takes at most this much, and the text ends after it.
    if (size > kRtspAnswerSize)
        size = kRtspAnswerSize;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    int method = rtp_pease_msg(text.data(), -1);
    if (method < 0 || method > 4)
        abort();
    return 0;
}
