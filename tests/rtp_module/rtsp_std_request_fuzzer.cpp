// The standard RTSP server's requests come from anyone on the LAN, in pieces of
// any size: whatever the bytes, framing and answering must neither read past
// them nor leave the session table inconsistent, and every answer is a status
// line the players can parse.
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "rtp_state.h"
#include "rtsp_request.h"
#include "rtsp_std_server.h"
#include "rtsp_std_sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        stRtpGlobal_t &g = RtpGlobal();
        strcpy(g.ownAddr, "192.168.101.110");
        g.audioSampleRate = 48000;
        stRtspStdConn_t &c = RtspStd().conns[0];
        c.fd = -1;
        c.peer.sin_family = AF_INET;
        c.peer.sin_addr.s_addr = htonl(0xC0A86503);
        // The console stays quiet.
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)ready;
    stRtspStdState_t &s = RtspStd();
    std::lock_guard<std::mutex> hold(s.lock);
    // The first byte cuts the rest into reads of that size.
    const size_t piece = size > 0 ? size_t(data[0]) + 1 : 1;
    std::string input, request;
    for (size_t at = size > 0 ? 1 : 0; at < size; at += piece) {
        input.append(reinterpret_cast<const char *>(data + at), std::min(piece, size - at));
        for (RtspFraming got; (got = RtspTakeRequest(&input, &request)) != kRtspNeedMore;) {
            if (got == kRtspTooLong)
                return 0;
            if (request.size() > kRtspMaxRequest + 4 + 65535)
                abort();
            if (got != kRtspRequest)
                continue;
            bool played = false;
            const std::string answer = RtspStdAnswer(0, request, &played);
            if (answer.compare(0, 9, "RTSP/1.0 ") != 0 || answer.find("\r\n\r\n") == std::string::npos)
                abort();
        }
    }
    int playing[kStdTracks] = {0, 0};
    for (stRtspStdSession_t &session : s.sessions)
        for (int t = 0; t < kStdTracks; ++t)
            playing[t] += session.used && session.track[t].playing;
    for (int t = 0; t < kStdTracks; ++t)
        if (playing[t] != s.playing[t])
            abort();
    for (stRtspStdSession_t &session : s.sessions)
        if (session.used)
            RtspStdEndSession(session, "fuzz");
    return 0;
}
