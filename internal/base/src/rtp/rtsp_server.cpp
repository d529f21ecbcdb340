// The RTSP connections: listening, accepting, reading, leaving.
#include "rtsp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client_list.h"
#include "debug_log.h"
#include "net_socket.h"
#include "net_wait.h"
#include "rtp.h"
#include "rtsp_answers.h"
#include "rtp_param_sets.h"
#include "rtsp_connections.h"
#include "rtsp_std_server.h"
#include "sdp.h"
#include "rtsp_request.h"

namespace {

const int kBacklog = 250;
const int kSelectMs = 5;
const int kKeepAliveProbes = 3;
const size_t kReadSize = 2048;
const int kPlay = 3;
// Answers are at most 2 KB: a small kernel buffer bounds what a player that does
// not read can hold, so that its backlog fills and it is dropped soon.
const int kSendBuffer = 16384;

// The connection at index leaves the table: its player closed it, its socket
// failed, or its answers did not drain.
void Leave(int index, const char *why)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    const int fd = conn.conns[index].fd;
    LogWrite(2, "func(%s),line[%d],%s,count=%d,fd=%d\n", "Sesseion_AcceptMonitor", __LINE__, why,
             conn.count, fd);
    printf("file(%s),func(%s),line[%d],fd=%d,close fd\n", __FILE__, "Sesseion_AcceptMonitor",
           __LINE__, fd);
    bool follows = index + 1 < conn.count;
    RtspRemoveConnection(index);
    if (follows)
        printf("file(%s),func(%s),line[%d],fd=%d\n\n", __FILE__, "Sesseion_AcceptMonitor",
               __LINE__, fd);
}

// One accepted connection into the table; when the table is full, the host
// holding the most connections gives up its longest idle one (or, when every
// host holds one, the newcomer is refused).
void Admit(int fd, const sockaddr_in &peer)
{
    stRtpGlobal_t &g = RtpGlobal();
    stRtspConnState_t &conn = g.conn;
    char peerText[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
    const uint32_t address = peer.sin_addr.s_addr;
    if (conn.count >= kRtspMaxConnections) {
        int evicted = RtspChooseEvicted(address);
        if (evicted < 0) {
            LogWrite(2, "func(%s),line[%d],connection table full, %s:%d refused\n",
                     "Sesseion_AcceptMonitor", __LINE__, peerText, ntohs(peer.sin_port));
            close(fd);
            return;
        }
        Leave(evicted, "connection table full, longest idle of the busiest host given up");
    }
    if (g.settings.keepAlive)
        SetTcpKeepAlive(fd, g.settings.keepAliveIdle, g.settings.keepAliveIntv, kKeepAliveProbes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
    RtspAddConnection(fd, address);
    LogWrite(2, "#####new connection accept.fd=%d, %s:%d,connect count=%d\n", fd, peerText,
             ntohs(peer.sin_port), conn.count);
}

// Every connection that waits on the listening socket, at most a table's worth.
void AcceptWaiting(void)
{
    const int listenFd = RtpGlobal().conn.listenFd;
    for (int n = 0; n < kRtspMaxConnections; ++n) {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof(peer);
        int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &peerLen,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Admit(fd, peer);
    }
}

// Reads what the connection at index sent and answers each whole request in
// it, in order.
void Serve(int index, stRtpRefInfo_t *reader)
{
    stRtpGlobal_t &g = RtpGlobal();
    stRtspConn_t &c = g.conn.conns[index];
    const int fd = c.fd;
    char bytes[kReadSize];
    ssize_t n = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        // Whatever KEEP_AlIVE says: a closed or failed connection never serves again.
        Leave(index, "recv is failed");
        return;
    }
    c.input.append(bytes, size_t(n));
    std::string request;
    for (;;) {
        const int at = RtspFindConnection(fd);
        if (at < 0)
            return;  // a TEARDOWN closed it
        stRtspConn_t &now = g.conn.conns[at];
        if (now.dropped) {
            Leave(at, "answers not taken, connection dropped");
            return;
        }
        const RtspFraming got = RtspTakeRequest(&now.input, &request);
        if (got == kRtspNeedMore)
            return;
        if (got == kRtspTooLong) {
            Leave(at, "request too long");
            return;
        }
        now.lastRequestMs = RtpMonotonicMs();
        if (got != kRtspRequest)
            continue;
        int method = rtp_pease_msg(request.c_str(), fd);
        if (method == kPlay && !g.play.audioStarted && g.settings.playSend && reader->info)
            Rtp::StartFlow(*reader->info);
    }
}

// The web server's copy of the description follows the encoder's parameter sets.
void RefreshDescription(void)
{
    stRtpGlobal_t &g = RtpGlobal();
    const uint32_t now = RtpParamSetsGeneration();
    if (now != g.describedParamSets && RtpWriteSdpFile(RtspAnswerInfo()) == 0)
        g.describedParamSets = now;
}

// What every pass ends with: the description follows the parameter sets, and
// the client list the connections of both servers.
void AfterPass(void)
{
    RefreshDescription();
    stRtspConnState_t &conn = RtpGlobal().conn;
    if (conn.changed) {
        conn.changed = false;
        WriteClientList();
        RtspPrintClients();
    }
}

}  // namespace

int RtspOpenListener(void)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    if (conn.listenFd > 0)
        return 0;
    int fd = NetCreateSocket(1);
    if (fd < 0) {
        LogWrite(4, "file(%s),func(%s),line[%d], create tcp sock is failed!!\n", __FILE__, "Init",
                 __LINE__);
        return -1;
    }
    NetBindAny(fd, 0, kRtspPort);
    NetListen(fd, kBacklog);
    // Each pass takes every connection waiting, until accept has none left.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    conn.listenFd = fd;
    conn.count = 0;
    return 0;
}

void RtspCloseConnections(void)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    for (int i = 0; i < conn.count; ++i) {
        stRtspConn_t &c = conn.conns[i];
        if (c.fd > 0) {
            printf("func(%s),line[%d] close fd=%d\n", "Deinit", __LINE__, c.fd);
            close(c.fd);
        }
        c = stRtspConn_t{};
    }
    conn.count = 0;
}

int SetTcpKeepAlive(int fd, int idle, int interval, int count)
{
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0) {
        perror("Set keepalive fail");
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) < 0) {
        perror("Set keepalive idle fail");
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) < 0) {
        perror("Set keepalive intv fail");
        return -1;
    }
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) < 0) {
        perror("Set keepalive cnt fail");
        return -1;
    }
    return 0;
}

void *Sesseion_AcceptMonitor(ST_TEM_BUFFER stBuf)
{
    stRtpRefInfo_t *reader = static_cast<stRtpRefInfo_t *>(stBuf.pTemBuffer);
    stRtspConnState_t &conn = RtpGlobal().conn;
    if (conn.listenFd <= 0)
        return nullptr;
    pollfd fds[kRtspMaxConnections + 1];
    fds[0] = {conn.listenFd, POLLIN, 0};
    const int count = conn.count;
    for (int i = 0; i < count; ++i) {
        const stRtspConn_t &c = conn.conns[i];
        fds[i + 1] = {c.fd, short(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0};
    }
    if (RtspStdMonitor() && !RtpGlobal().play.audioStarted && RtpGlobal().settings.playSend &&
        reader->info)
        Rtp::StartFlow(*reader->info);
    if (NetWaitFds(fds, unsigned(count + 1), kSelectMs) <= 0) {
        AfterPass();
        return nullptr;
    }
    // The connections first, then the newcomers: a stream of connects cannot hold
    // up the answers, and no descriptor is reused while the ready marks are read.
    for (int k = 1; k <= count; ++k) {
        if (fds[k].revents == 0)
            continue;
        int index = RtspFindConnection(fds[k].fd);
        if (index < 0)
            continue;
        if ((fds[k].revents & POLLOUT) && !RtspFlushConnection(index)) {
            Leave(index, "send is failed");
            continue;
        }
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
            Serve(index, reader);
    }
    if (fds[0].revents & POLLIN)
        AcceptWaiting();
    AfterPass();
    return nullptr;
}
