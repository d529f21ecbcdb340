#include "rtsp_std_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "debug_log.h"
#include "rtp_state.h"
#include "rtsp_connections.h"
#include "rtsp_output.h"
#include "rtsp_request.h"
#include "rtsp_std_sessions.h"

namespace {

const int kBacklog = 16;
// The sessions' own UDP ports are the first free pair from here, one pair a track.
const uint16_t kFirstServerPort = 6260;
const int kPortTries = 50;
// Room for a key picture of every session in flight.
const int kUdpSendBuffer = 4 * 1024 * 1024;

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
            RtspStdEndSession(session, why);
        else
            session.conn = -1;
    }
    close(c.fd);
    if (c.listed)
        RtspUnlistClient(c.peer.sin_addr.s_addr);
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
        c.listed = RtspListClient(peer.sin_addr.s_addr);
        // The LAN client list is made anew on every RTSP connection, on either
        // server (the box's own server's pass writes it).
        RtpGlobal().conn.changed = true;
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
                     kStdTrackName[t]);
    s.listenFd = fd;
    return 0;
}

void RtspStdClose(void)
{
    stRtspStdState_t &s = RtspStd();
    std::lock_guard<std::mutex> hold(s.lock);
    // As the box's own server's, the players still connected when the server
    // ends stay listed (the segment outlives the program).
    for (int i = 0; i < kRtspStdMaxConns; ++i)
        if (s.conns[i].fd >= 0) {
            s.conns[i].listed = false;
            CloseConn(i, "server closed");
        }
    for (stRtspStdSession_t &session : s.sessions)
        if (session.used)
            RtspStdEndSession(session, "server closed");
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
            RtspStdEndSession(session, "timed out");
    RtspStdSendReports(now);
    if (fds[0].revents & POLLIN)
        Accept();
    return played;
}
