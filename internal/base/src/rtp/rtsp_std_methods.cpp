// The standard server's methods: what each request is answered, with the
// status codes of RFC 2326 for what cannot be done.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "debug_log.h"
#include "rtp_random.h"
#include "rtp_state.h"
#include "rtsp_request.h"
#include "rtsp_server.h"
#include "rtsp_std_server.h"
#include "rtsp_std_sessions.h"
#include "sdp.h"

namespace {

const int kTcpSendBuffer = 256 * 1024;

const char *Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 453: return "Not Enough Bandwidth";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 459: return "Aggregate Operation Not Allowed";
    case 461: return "Unsupported Transport";
    default: return "Not Implemented";
    }
}

std::string Answer(int status, const std::string &cseq, const std::string &headers = "",
                   const std::string &body = "")
{
    char date[64];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    std::string a = "RTSP/1.0 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!cseq.empty())
        a += "CSeq: " + cseq + "\r\n";
    a += std::string("Date: ") + date + "\r\n" + headers;
    if (!body.empty())
        a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return a + "\r\n" + body;
}

// What a request URL names: the stream (-1), a track, or nothing (-2).
const int kAggregate = -1, kUnknown = -2;
int Target(const std::string &url)
{
    std::string path = url;
    if (path.compare(0, 7, "rtsp://") == 0) {
        const size_t slash = path.find('/', 7);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    const size_t query = path.find('?');
    if (query != std::string::npos)
        path.resize(query);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/main_stream")
        return kAggregate;
    for (int t = 0; t < kStdTracks; ++t)
        if (path == std::string("/main_stream/") + kStdTrackName[t])
            return t;
    return kUnknown;
}

// The two numbers of "name=a-b" in a transport, or false.
bool Pair(const std::string &transport, const char *name, int *a, int *b)
{
    const std::string key = std::string(name) + "=";
    size_t at = transport.find(key);
    while (at != std::string::npos && at > 0 && transport[at - 1] != ';')
        at = transport.find(key, at + 1);
    if (at == std::string::npos)
        return false;
    const char *p = transport.c_str() + at + key.size();
    char *end = nullptr;
    long first = strtol(p, &end, 10);
    if (end == p || first < 0 || first > 65535)
        return false;
    long second = first + 1;
    if (*end == '-') {
        const char *q = end + 1;
        second = strtol(q, &end, 10);
        if (end == q || second < 0 || second > 65535)
            return false;
    }
    *a = int(first);
    *b = int(second);
    return true;
}

// The first transport offered that the box sends: unicast RTP over UDP to the
// player's own address, or interleaved on the connection. False when none is.
bool ChooseTransport(const std::string &offer, int t, stRtspStdTrack_t *track, int *a, int *b)
{
    size_t from = 0;
    while (from <= offer.size()) {
        size_t to = offer.find(',', from);
        if (to == std::string::npos)
            to = offer.size();
        const std::string one = offer.substr(from, to - from) + ";";
        from = to + 1;
        if (one.find("multicast") != std::string::npos)
            continue;
        if (one.compare(0, 12, "RTP/AVP/TCP;") == 0) {
            if (!Pair(one, "interleaved", a, b)) {
                *a = 2 * t;
                *b = *a + 1;
            }
            if (*a > 254)
                continue;
            track->tcp = true;
            track->channel = uint8_t(*a);
            return true;
        }
        if ((one.compare(0, 8, "RTP/AVP;") == 0 || one.compare(0, 12, "RTP/AVP/UDP;") == 0) &&
            Pair(one, "client_port", a, b) && *a > 0 && *b > 0) {
            track->tcp = false;
            return true;
        }
    }
    return false;
}

std::string Setup(int index, const std::string &request, const std::string &cseq, int target)
{
    stRtspStdState_t &s = RtspStd();
    if (target == kAggregate)
        return Answer(459, cseq);
    if (target == kUnknown)
        return Answer(404, cseq);
    const std::string offer = RtspHeader(request, "Transport");
    if (offer.empty())
        return Answer(461, cseq);
    stRtspStdTrack_t track{};
    int a = 0, b = 0;
    if (!ChooseTransport(offer, target, &track, &a, &b))
        return Answer(461, cseq);
    if (!track.tcp && s.rtpFd[target] < 0)
        return Answer(461, cseq);
    const std::string sessionHeader = RtspHeader(request, "Session");
    stRtspStdSession_t *session = nullptr;
    if (!sessionHeader.empty()) {
        session = RtspStdFindSession(sessionHeader);
        if (session == nullptr)
            return Answer(454, cseq);
        if (session->track[target].playing)
            return Answer(455, cseq);
    } else {
        for (stRtspStdSession_t &free : s.sessions)
            if (!free.used) {
                session = &free;
                break;
            }
        if (session == nullptr) {
            LogWrite(2, "rtsp session refused: all %d in use\n", kRtspStdMaxSessions);
            return Answer(453, cseq);
        }
        *session = stRtspStdSession_t{};
        session->used = true;
        session->id = kes::rtp::RtpRandom32();
        session->conn = index;
        LogWrite(2, "rtsp session %08X for %s\n", session->id,
                 inet_ntoa(s.conns[index].peer.sin_addr));
    }
    // The media go to the address the request came from, whatever destination
    // the transport names: no player can point the stream at another host.
    track.rtp = s.conns[index].peer;
    track.rtp.sin_port = htons(uint16_t(a));
    track.rtcp = s.conns[index].peer;
    track.rtcp.sin_port = htons(uint16_t(b));
    track.setup = true;
    track.ssrc = kes::rtp::RtpRandom32();
    track.clock = target == kStdVideo ? 90000 : RtpGlobal().audioSampleRate;
    session->track[target] = track;
    session->lastSeenMs = RtpMonotonicMs();
    std::string transport;
    if (track.tcp)
        transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(a) + "-" +
                    std::to_string(b);
    else
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(a) + "-" + std::to_string(b) +
                    ";server_port=" + std::to_string(s.serverPort[target]) + "-" +
                    std::to_string(s.serverPort[target] + 1);
    if (track.tcp) {
        setsockopt(s.conns[index].fd, SOL_SOCKET, SO_SNDBUF, &kTcpSendBuffer,
                   sizeof(kTcpSendBuffer));
    }
    return Answer(200, cseq,
                  "Transport: " + transport + ";ssrc=" + RtspStdHex(track.ssrc) + "\r\nSession: " +
                      RtspStdHex(session->id) + ";timeout=" + std::to_string(kRtspStdTimeoutS) + "\r\n");
}

std::string Play(const std::string &request, const std::string &cseq, int target, bool *played)
{
    stRtspStdState_t &s = RtspStd();
    if (target == kUnknown)
        return Answer(404, cseq);
    stRtspStdSession_t *session = RtspStdFindSession(RtspHeader(request, "Session"));
    if (session == nullptr)
        return Answer(454, cseq);
    std::string info;
    for (int t = 0; t < kStdTracks; ++t) {
        stRtspStdTrack_t &track = session->track[t];
        if (!track.setup)
            continue;
        if (!track.playing) {
            // The first packet the track gets carries these, as RTP-Info says.
            track.seq = uint16_t(kes::rtp::RtpRandom32());
            track.timestamp = kes::rtp::RtpRandom32();
            track.presented = track.timestamp;
            track.playing = true;
            s.playing[t]++;
            *played = true;
        }
        info += std::string(info.empty() ? "" : ",") + "url=rtsp://" + RtpGlobal().ownAddr +
                "/main_stream/" + kStdTrackName[t] + ";seq=" + std::to_string(track.seq) +
                ";rtptime=" + std::to_string(track.timestamp);
    }
    if (info.empty())
        return Answer(455, cseq);
    return Answer(200, cseq,
                  "Range: npt=0.000-\r\nSession: " + RtspStdHex(session->id) + "\r\nRTP-Info: " + info +
                      "\r\n");
}

}  // namespace

std::string RtspStdAnswer(int index, const std::string &request, bool *played)
{
    const size_t lineEnd = request.find_first_of("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    const std::string cseq = RtspHeader(request, "CSeq");
    if (sp1 == std::string::npos || sp2 == std::string::npos ||
        line.compare(sp2 + 1, 5, "RTSP/") != 0 || cseq.empty())
        return Answer(400, cseq);
    const std::string method = line.substr(0, sp1), url = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const int target = url == "*" ? kAggregate : Target(url);
    const std::string sessionHeader = RtspHeader(request, "Session");
    stRtspStdSession_t *session = RtspStdFindSession(sessionHeader);
    if (session != nullptr)
        session->lastSeenMs = RtpMonotonicMs();

    if (method == "OPTIONS")
        return Answer(200, cseq,
                      "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n");
    if (method == "DESCRIBE") {
        if (target != kAggregate || url == "*")
            return Answer(404, cseq);
        const stRtspAnswerInfo_t info = RtspAnswerInfo();
        return Answer(200, cseq,
                      std::string("Content-Base: rtsp://") + info.ownAddr + "/main_stream/\r\n" +
                          "Content-Type: application/sdp\r\n",
                      RtspStdSdpBody(info));
    }
    if (method == "SETUP")
        return Setup(index, request, cseq, target);
    if (method == "PLAY")
        return Play(request, cseq, target, played);
    if (method == "TEARDOWN" || method == "GET_PARAMETER") {
        if (session == nullptr && (method == "TEARDOWN" || !sessionHeader.empty()))
            return Answer(454, cseq);
        if (method == "TEARDOWN")
            RtspStdEndSession(*session, "TEARDOWN");
        return Answer(200, cseq);
    }
    return Answer(501, cseq);
}

