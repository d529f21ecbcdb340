/*
 * Wraps BSD socket calls so that callers mostly see a plain 0 or -1. A server creates a socket,
 * binds it and then listens; binding also sets address reuse and the zero-time linger. The two
 * bind calls differ only in how the address arrives and meet in BindTo, which expects network byte
 * order. No state is kept between calls: the descriptor stays the caller's until NetCloseFd.
 */
#include "net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kSendRetries = 3;

timeval MsToTimeval(int ms)
{
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us, which keeps tv_usec below one million.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Sets one option when its value is non-zero; returns false only when setting it
// was attempted and failed.
template <typename T>
bool SetIfNonZero(int sock, int name, int value, const T &arg)
{
    if (value == 0)
        return true;
    return setsockopt(sock, SOL_SOCKET, name, &arg, sizeof(arg)) == 0;
}

int BindTo(int sock, in_addr_t netAddr, uint16_t port)
{
    // Address reuse has to be set before bind, since bind is what checks it.
    if (NetSetSockOpts(sock, 1, 0, 0, 0, 0) != 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = netAddr;
    sa.sin_port = htons(port);
    return bind(sock, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0 ? 0 : -1;
}

}  // namespace

int NetCreateSocket(int kind)
{
    // Never handed on to the programs this one starts.
    return socket(AF_INET, (kind == 1 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
}

int NetSetSockOpts(int sock, int reuse, int sendTimeoutMs, int recvTimeoutMs,
                   int sendBufSize, int recvBufSize)
{
    if (sock <= 0)
        return -1;

    bool ok = true;
    // &= evaluates its right side even when ok is already false, so a failure here does not skip
    // the later options.
    ok &= SetIfNonZero(sock, SO_REUSEADDR, reuse, reuse);
    ok &= SetIfNonZero(sock, SO_SNDTIMEO, sendTimeoutMs, MsToTimeval(sendTimeoutMs));
    ok &= SetIfNonZero(sock, SO_RCVTIMEO, recvTimeoutMs, MsToTimeval(recvTimeoutMs));
    ok &= SetIfNonZero(sock, SO_SNDBUF, sendBufSize, sendBufSize);
    ok &= SetIfNonZero(sock, SO_RCVBUF, recvBufSize, recvBufSize);

    // A closed connection is reset at once rather than lingering in TIME_WAIT;
    // datagram sockets may refuse this, which does not matter to them.
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    (void)setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));

    return ok ? 0 : -1;
}

int NetBindAny(int sock, uint32_t addr, uint16_t port)
{
    return BindTo(sock, htonl(addr), port);
}

int NetBindAddr(int sock, uint16_t port, const char *addr)
{
    if (addr == nullptr)
        return -1;
    // inet_addr already returns network byte order, so there is no htonl as in NetBindAny.
    return BindTo(sock, inet_addr(addr), port);
}

int NetListen(int sock, int backlog)
{
    if (sock <= 0)
        return -1;
    const char *env = getenv("LISTENQ");
    // The variable overrides the caller's backlog; atoi turns text that does not start with a
    // number into 0.
    if (env != nullptr)
        backlog = atoi(env);
    return listen(sock, backlog) == 0 ? 0 : -1;
}

int NetCloseFd(int *fd)
{
    if (fd == nullptr || *fd <= 0)
        return -1;
    close(*fd);
    *fd = -1;
    return 0;
}

int ZQ_Set_Sock_BoardCast(int sock)
{
    int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

int NetSendToRetry(int sock, const void *data, int len, const struct sockaddr_in *addr)
{
    if (sock <= 0 || data == nullptr || len <= 0 || addr == nullptr)
        return 0;

    const char *p = static_cast<const char *>(data);
    int left = len;
    int retries = 0;
    // The three retries are shared by the whole message: progress does not refill them, so the
    // sleeps add up to about 3 ms at most.
    while (left > 0) {
        ssize_t n = sendto(sock, p, static_cast<size_t>(left), 0,
                           reinterpret_cast<const sockaddr *>(addr), sizeof(*addr));
        if (n == 0)
            return -1;
        if (n > 0) {
            // A stream socket may take only a part: with 600 of 1000 bytes sent, the next pass
            // starts at byte 600 with left at 400.
            p += n;
            left -= static_cast<int>(n);
            continue;
        }
        if (errno != EAGAIN && errno != EINTR)
            return -1;
        if (retries == kSendRetries)
            break;
        ++retries;
        usleep(1000);
    }
    return left == 0 ? len : -1;
}
