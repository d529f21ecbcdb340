#include "rtsp_std_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "debug_log.h"
#include "mi_types.h"
#include "rtp_random.h"
#include "rtp_state.h"
#include "rtsp_output.h"
#include "rtsp_request.h"
#include "rtsp_server.h"
#include "rtsp_std_sessions.h"
#include "sdp.h"

namespace {

const int kBacklog = 16;
// The sessions' own UDP ports are the first free pair from here, one pair a track.
const uint16_t kFirstServerPort = 6260;
const int kPortTries = 50;
// Room for a key picture of every session in flight.
const int kUdpSendBuffer = 4 * 1024 * 1024;
const int kTcpSendBuffer = 256 * 1024;

const char *const kTrackName[kStdTracks] = {"track1", "track2"};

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

std::string Hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof(text), "%08X", v);
    return text;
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
        if (path == std::string("/main_stream/") + kTrackName[t])
            return t;
    return kUnknown;
}

stRtspStdSession_t *FindSession(const std::string &header)
{
    const std::string id = header.substr(0, header.find(';'));
    if (id.empty())
        return nullptr;
    for (stRtspStdSession_t &s : RtspStd().sessions)
        if (s.used && Hex(s.id) == id)
            return &s;
    return nullptr;
}

void EndSession(stRtspStdSession_t &session, const char *why)
{
    stRtspStdState_t &s = RtspStd();
    for (int t = 0; t < kStdTracks; ++t)
        if (session.track[t].playing)
            s.playing[t]--;
    LogWrite(2, "rtsp session %08X ended: %s\n", session.id, why);
    session = stRtspStdSession_t{};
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
        session = FindSession(sessionHeader);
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
                  "Transport: " + transport + ";ssrc=" + Hex(track.ssrc) + "\r\nSession: " +
                      Hex(session->id) + ";timeout=" + std::to_string(kRtspStdTimeoutS) + "\r\n");
}

std::string Play(const std::string &request, const std::string &cseq, int target, bool *played)
{
    stRtspStdState_t &s = RtspStd();
    if (target == kUnknown)
        return Answer(404, cseq);
    stRtspStdSession_t *session = FindSession(RtspHeader(request, "Session"));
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
            track.lastTimestamp = track.timestamp;
            track.lastSendUs = RtpNowUs();
            track.playing = true;
            s.playing[t]++;
            *played = true;
        }
        info += std::string(info.empty() ? "" : ",") + "url=rtsp://" + RtpGlobal().ownAddr +
                "/main_stream/" + kTrackName[t] + ";seq=" + std::to_string(track.seq) +
                ";rtptime=" + std::to_string(track.timestamp);
    }
    if (info.empty())
        return Answer(455, cseq);
    return Answer(200, cseq,
                  "Range: npt=0.000-\r\nSession: " + Hex(session->id) + "\r\nRTP-Info: " + info +
                      "\r\n");
}

// Opens a UDP socket bound to port; -1 when the port is taken.
int UdpSocket(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof(any)) != 0) {
        close(fd);
        return -1;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &kUdpSendBuffer, sizeof(kUdpSendBuffer)) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kUdpSendBuffer, sizeof(kUdpSendBuffer));
    return fd;
}

bool OpenTrackPorts(int t, uint16_t *next)
{
    stRtspStdState_t &s = RtspStd();
    for (int i = 0; i < kPortTries; ++i, *next = uint16_t(*next + 2)) {
        int rtp = UdpSocket(*next);
        int rtcp = rtp < 0 ? -1 : UdpSocket(uint16_t(*next + 1));
        if (rtcp < 0) {
            if (rtp >= 0)
                close(rtp);
            continue;
        }
        s.rtpFd[t] = rtp;
        s.rtcpFd[t] = rtcp;
        s.serverPort[t] = *next;
        *next = uint16_t(*next + 2);
        return true;
    }
    return false;
}

void CloseConn(int index, const char *why)
{
    stRtspStdState_t &s = RtspStd();
    stRtspStdConn_t &c = s.conns[index];
    LogWrite(2, "rtsp connection fd=%d from %s closed: %s\n", c.fd, inet_ntoa(c.peer.sin_addr),
             why);
    // Interleaved media cannot outlive their connection; UDP sessions end by
    // TEARDOWN or their time-out.
    for (stRtspStdSession_t &session : s.sessions) {
        if (!session.used || session.conn != index)
            continue;
        bool tcp = session.track[kStdAudio].tcp || session.track[kStdVideo].tcp;
        if (tcp)
            EndSession(session, why);
        else
            session.conn = -1;
    }
    close(c.fd);
    c = stRtspStdConn_t{};
    c.fd = -1;
}

void Renew(int index)
{
    for (stRtspStdSession_t &session : RtspStd().sessions)
        if (session.used && session.conn == index)
            session.lastSeenMs = RtpMonotonicMs();
}

void Accept(void)
{
    stRtspStdState_t &s = RtspStd();
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        int fd = accept4(s.listenFd, reinterpret_cast<sockaddr *>(&peer), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int free = -1;
        for (int i = 0; i < kRtspStdMaxConns && free < 0; ++i)
            if (s.conns[i].fd < 0)
                free = i;
        if (free < 0) {
            LogWrite(2, "rtsp connection from %s refused: %d open\n", inet_ntoa(peer.sin_addr),
                     kRtspStdMaxConns);
            close(fd);
            continue;
        }
        stRtspStdConn_t &c = s.conns[free];
        c = stRtspStdConn_t{};
        c.fd = fd;
        c.peer = peer;
    }
}

// Reads what connection index sent and answers its whole requests; false when
// the connection is to be closed.
bool Read(int index, bool *played, const char **why)
{
    stRtspStdState_t &s = RtspStd();
    stRtspStdConn_t &c = s.conns[index];
    char bytes[4096];
    ssize_t n = recv(c.fd, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        *why = "closed by the player";
        return false;
    }
    c.input.append(bytes, size_t(n));
    std::string request;
    for (;;) {
        const RtspFraming got = RtspTakeRequest(&c.input, &request);
        if (got == kRtspNeedMore)
            return true;
        if (got == kRtspTooLong) {
            *why = "request too long";
            return false;
        }
        Renew(index);
        if (got != kRtspRequest)
            continue;
        const std::string answer = RtspStdAnswer(index, request, played);
        if (!RtspStdWrite(index, reinterpret_cast<const uint8_t *>(answer.data()), answer.size()))
            return false;
    }
}

// The players' RTCP reports (and the packets that open their NAT) on the
// sessions' UDP ports: a report from a session's RTCP destination renews it.
void ReadReports(int fd)
{
    uint8_t buf[1500];
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        if (recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                     &len) < 0)
            return;
        for (stRtspStdSession_t &session : RtspStd().sessions)
            for (const stRtspStdTrack_t &t : session.track)
                if (session.used && t.setup && !t.tcp &&
                    t.rtcp.sin_addr.s_addr == from.sin_addr.s_addr &&
                    t.rtcp.sin_port == from.sin_port)
                    session.lastSeenMs = RtpMonotonicMs();
    }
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
    stRtspStdSession_t *session = FindSession(sessionHeader);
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
            EndSession(*session, "TEARDOWN");
        return Answer(200, cseq);
    }
    return Answer(501, cseq);
}

int RtspStdOpen(void)
{
    stRtspStdState_t &s = RtspStd();
    if (s.listenFd >= 0)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kRtspStdPort);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof(any)) != 0 ||
        listen(fd, kBacklog) != 0) {
        LogWrite(4, "rtsp port %d could not be opened: %s\n", kRtspStdPort, strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    uint16_t next = kFirstServerPort;
    for (int t = 0; t < kStdTracks; ++t)
        if (!OpenTrackPorts(t, &next))
            LogWrite(4, "no udp ports for the rtsp %s sessions: only interleaved\n",
                     kTrackName[t]);
    s.listenFd = fd;
    return 0;
}

void RtspStdClose(void)
{
    stRtspStdState_t &s = RtspStd();
    std::lock_guard<std::mutex> hold(s.lock);
    for (int i = 0; i < kRtspStdMaxConns; ++i)
        if (s.conns[i].fd >= 0)
            CloseConn(i, "server closed");
    for (stRtspStdSession_t &session : s.sessions)
        if (session.used)
            EndSession(session, "server closed");
    for (int t = 0; t < kStdTracks; ++t) {
        if (s.rtpFd[t] >= 0)
            close(s.rtpFd[t]);
        if (s.rtcpFd[t] >= 0)
            close(s.rtcpFd[t]);
        s.rtpFd[t] = s.rtcpFd[t] = -1;
    }
    if (s.listenFd >= 0)
        close(s.listenFd);
    s.listenFd = -1;
}

bool RtspStdMonitor(void)
{
    stRtspStdState_t &s = RtspStd();
    if (s.listenFd < 0)
        return false;
    pollfd fds[1 + 2 * kStdTracks + kRtspStdMaxConns];
    int conn[kRtspStdMaxConns];
    unsigned n = 0;
    fds[n++] = {s.listenFd, POLLIN, 0};
    for (int t = 0; t < kStdTracks; ++t) {
        fds[n++] = {s.rtpFd[t], POLLIN, 0};
        fds[n++] = {s.rtcpFd[t], POLLIN, 0};
    }
    const unsigned firstConn = n;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        for (int i = 0; i < kRtspStdMaxConns; ++i)
            if (s.conns[i].fd >= 0) {
                conn[n - firstConn] = i;
                fds[n++] = {s.conns[i].fd, short(POLLIN | (s.conns[i].out.empty() ? 0 : POLLOUT)),
                            0};
            }
    }
    poll(fds, n, 0);
    bool played = false;
    std::lock_guard<std::mutex> hold(s.lock);
    for (unsigned k = firstConn; k < n; ++k) {
        const int i = conn[k - firstConn];
        stRtspStdConn_t &c = s.conns[i];
        const char *why = "";
        bool keep = !c.dropped;
        if (keep && (fds[k].revents & POLLOUT) && !RtspOutputFlush(c.fd, &c.out)) {
            c.dropped = true;
            c.why = "send is failed";
        }
        if (keep && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
            keep = Read(i, &played, &why);
        if (!keep || c.dropped)
            CloseConn(i, c.dropped ? c.why : why);
    }
    for (int t = 0; t < kStdTracks; ++t) {
        if (fds[1 + 2 * t].revents & POLLIN)
            ReadReports(s.rtpFd[t]);
        if (fds[2 + 2 * t].revents & POLLIN)
            ReadReports(s.rtcpFd[t]);
    }
    const uint64_t now = RtpMonotonicMs();
    for (stRtspStdSession_t &session : s.sessions)
        if (session.used && now - session.lastSeenMs > uint64_t(kRtspStdTimeoutS) * 1000)
            EndSession(session, "timed out");
    RtspStdSendReports(now);
    if (fds[0].revents & POLLIN)
        Accept();
    return played;
}
