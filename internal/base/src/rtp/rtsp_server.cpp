// The RTSP connections: listening, accepting, reading, leaving.
#include "rtsp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client_list.h"
#include "debug_log.h"
#include "net_socket.h"
#include "rtp.h"
#include "rtsp_answers.h"

namespace {

const int kBacklog = 250;
const int kSelectMs = 5;
const int kKeepAliveProbes = 3;
const size_t kRequestSize = 2048;
const int kPlay = 3;

void PrintClients(const ClientTableSegment *clients)
{
    for (int i = 0; i < clients->count; ++i)
        printf("func(%s),line[%d],tmp i=%d ip=%#X\n", "Sesseion_AcceptMonitor", __LINE__, i,
               clients->address[i]);
}

void Accept(void)
{
    stRtpGlobal_t &g = RtpGlobal();
    stRtspConnState_t &conn = g.conn;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof(peer);
    int fd = accept4(conn.listenFd, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (conn.count >= kRtspMaxConnections) {
        // The table is full; the count could not hold another.
        close(fd);
        return;
    }
    conn.fds[conn.count] = fd;
    if (g.settings.keepAlive)
        SetTcpKeepAlive(fd, g.settings.keepAliveIdle, g.settings.keepAliveIntv, kKeepAliveProbes);
    conn.count++;
    WriteClientList();

    char peerText[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof(peerText));
    if (conn.clients != nullptr) {
        if (conn.clients->count > CLIENT_TABLE_MAX - 1) {
            LogWrite(2, "error !! connection accept client is out 255\n");
        } else {
            uint32_t address = peer.sin_addr.s_addr;
            const uint8_t *octet = reinterpret_cast<const uint8_t *>(&address);
            ClientTableAppend(conn.clients, address);
            printf("func(%s),line[%d],tmp ip=%#X, %d,%d,%d,%d\n", "Sesseion_AcceptMonitor",
                   __LINE__, address, octet[0], octet[1], octet[2], octet[3]);
            PrintClients(conn.clients);
        }
    }
    LogWrite(2, "#####new connection accept.fd=%d, %s:%d,connect count=%d\n", fd, peerText,
             ntohs(peer.sin_port), conn.count);
}

// Returns true when the connection at index left the table.
bool Serve(int index, stRtpRefInfo_t *reader)
{
    stRtpGlobal_t &g = RtpGlobal();
    stRtspConnState_t &conn = g.conn;
    int fd = conn.fds[index];
    char request[kRequestSize + 1];
    ssize_t n = recv(fd, request, kRequestSize, 0);
    if (n > 0) {
        request[n] = '\0';
        int fdCount = conn.count;
        int method = rtp_pease_msg(request, fd);
        if (method == kPlay && !g.play.audioStarted && g.settings.playSend && reader->info)
            Rtp::StartFlow(*reader->info);
        return conn.count != fdCount;
    }
    if (!g.settings.keepAlive)
        return false;
    LogWrite(2, "func(%s),line[%d],recv is failed,count=%d,fd=%d\n", "Sesseion_AcceptMonitor",
             __LINE__, conn.count, fd);
    printf("file(%s),func(%s),line[%d],fd=%d,close fd\n", __FILE__, "Sesseion_AcceptMonitor",
           __LINE__, fd);
    bool follows = index + 1 < conn.count;
    RtspRemoveConnection(index);
    if (follows)
        printf("file(%s),func(%s),line[%d],fd=%d\n\n", __FILE__, "Sesseion_AcceptMonitor",
               __LINE__, fd);
    if (conn.clients != nullptr)
        PrintClients(conn.clients);
    return true;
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
    conn.listenFd = fd;
    conn.count = 0;
    return 0;
}

void RtspCloseConnections(void)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    for (int i = 0; i < conn.count; ++i) {
        if (conn.fds[i] > 0) {
            printf("func(%s),line[%d] close fd=%d\n", "Deinit", __LINE__, conn.fds[i]);
            close(conn.fds[i]);
        }
        conn.fds[i] = 0;
    }
    conn.count = 0;
}

void RtspRemoveConnection(int index)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    close(conn.fds[index]);
    conn.fds[index] = 0;
    for (int i = index; i + 1 < conn.count; ++i)
        conn.fds[i] = conn.fds[i + 1];
    conn.count--;
    if (conn.clients != nullptr)
        ClientTableRemove(conn.clients, index);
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
    // poll rather than select: descriptors past FD_SETSIZE must not overrun a set.
    pollfd fds[kRtspMaxConnections + 1];
    fds[0] = {conn.listenFd, POLLIN, 0};
    const int count = conn.count;
    for (int i = 0; i < count; ++i)
        fds[i + 1] = {conn.fds[i], POLLIN, 0};
    if (poll(fds, nfds_t(count + 1), kSelectMs) <= 0)
        return nullptr;
    if (fds[0].revents != 0) {
        // Requests wait for the next call.
        Accept();
        return nullptr;
    }
    // The table shifts down as connections leave; ready marks follow their
    // descriptors.
    int index = 0;
    for (int k = 0; k < count && index < conn.count; ++k) {
        if (fds[k + 1].fd != conn.fds[index]) {
            continue;
        }
        if (fds[k + 1].revents == 0 || !Serve(index, reader))
            ++index;
    }
    return nullptr;
}
