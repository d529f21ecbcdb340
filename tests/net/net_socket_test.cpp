// Socket helpers that need no network: creation, options, closing, and the
// refusals of a variable that holds no socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "net_socket.h"

namespace {

// Calls the socket helpers and reads back from the kernel what they changed. The small readers
// fetch one option each and start from -1, so that a failed read is not taken for a real zero.
// Sock creates its socket through NetCreateSocket and closes it at the end of its scope, which
// makes each test independent of the others' descriptors. Descriptor 0 counts as no socket here,
// just as negative values do.
int IntOpt(int sock, int name)
{
    int v = -1;
    socklen_t len = sizeof(v);
    EXPECT_EQ(getsockopt(sock, SOL_SOCKET, name, &v, &len), 0);
    return v;
}

timeval TimeOpt(int sock, int name)
{
    timeval tv{-1, -1};
    socklen_t len = sizeof(tv);
    EXPECT_EQ(getsockopt(sock, SOL_SOCKET, name, &tv, &len), 0);
    return tv;
}

linger LingerOpt(int sock)
{
    linger lg{-1, -1};
    socklen_t len = sizeof(lg);
    EXPECT_EQ(getsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    return lg;
}

// Reading the descriptor's flags changes nothing and fails once the number is closed.
bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Closes a test socket however the test ends.
struct Sock {
    explicit Sock(int kind) : fd(NetCreateSocket(kind)) {}
    ~Sock()
    {
        if (fd > 0)
            close(fd);
    }
    int fd;
};

TEST(NetCreateSocket, KindOneIsStreamAnythingElseDatagram)
{
    const struct {
        int kind;
        int type;
    } cases[] = {{1, SOCK_STREAM}, {2, SOCK_DGRAM}, {0, SOCK_DGRAM}, {-1, SOCK_DGRAM}};
    for (const auto &c : cases) {
        Sock s(c.kind);
        ASSERT_GT(s.fd, 0) << "kind " << c.kind;
        EXPECT_EQ(IntOpt(s.fd, SO_TYPE), c.type) << "kind " << c.kind;
        EXPECT_EQ(IntOpt(s.fd, SO_DOMAIN), AF_INET) << "kind " << c.kind;
    }
}

TEST(NetSetSockOpts, ReuseAloneSetsOnlyReuseAndZeroLinger)
{
    // fresh keeps the system's default buffer sizes, which differ between machines, for comparison
    // with s.
    Sock s(1), fresh(1);
    ASSERT_EQ(NetSetSockOpts(s.fd, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(IntOpt(s.fd, SO_REUSEADDR), 1);
    linger lg = LingerOpt(s.fd);
    // Linger switched on with zero seconds makes closing a connected stream drop unsent data and
    // reset the connection.
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 0);
    // Zero in both parts is the kernel's default and means waiting without limit.
    EXPECT_EQ(TimeOpt(s.fd, SO_SNDTIMEO).tv_sec, 0);
    EXPECT_EQ(TimeOpt(s.fd, SO_SNDTIMEO).tv_usec, 0);
    EXPECT_EQ(TimeOpt(s.fd, SO_RCVTIMEO).tv_sec, 0);
    EXPECT_EQ(TimeOpt(s.fd, SO_RCVTIMEO).tv_usec, 0);
    EXPECT_EQ(IntOpt(s.fd, SO_SNDBUF), IntOpt(fresh.fd, SO_SNDBUF));
    EXPECT_EQ(IntOpt(s.fd, SO_RCVBUF), IntOpt(fresh.fd, SO_RCVBUF));
}

TEST(NetSetSockOpts, TimeoutsSplitIntoSecondsAndMicroseconds)
{
    Sock s(2);
    // Multiples of 10 ms, which the kernel keeps exactly whatever its tick rate.
    ASSERT_EQ(NetSetSockOpts(s.fd, 0, 2500, 1200, 0, 0), 0);
    EXPECT_EQ(IntOpt(s.fd, SO_REUSEADDR), 0);
    timeval snd = TimeOpt(s.fd, SO_SNDTIMEO);
    timeval rcv = TimeOpt(s.fd, SO_RCVTIMEO);
    // 2500 ms is 2 s and a rest of 500 ms, or 500000 microseconds; 1200 ms likewise gives 1 s and
    // 200000.
    EXPECT_EQ(snd.tv_sec, 2);
    EXPECT_EQ(snd.tv_usec, 500000);
    EXPECT_EQ(rcv.tv_sec, 1);
    EXPECT_EQ(rcv.tv_usec, 200000);
}

TEST(NetSetSockOpts, BufferSizesReachTheKernel)
{
    Sock s(1);
    // Two different sizes, so that swapping send and receive would show.
    ASSERT_EQ(NetSetSockOpts(s.fd, 0, 0, 0, 8192, 16384), 0);
    // The kernel doubles the size asked for, for its own bookkeeping.
    EXPECT_EQ(IntOpt(s.fd, SO_SNDBUF), 2 * 8192);
    EXPECT_EQ(IntOpt(s.fd, SO_RCVBUF), 2 * 16384);
}

TEST(NetSetSockOpts, AFailingOptionFailsTheCallButTheRestAreStillSet)
{
    Sock s(1);
    // A negative timeout has a negative microsecond part, which the kernel refuses.
    EXPECT_EQ(NetSetSockOpts(s.fd, 1, -1, 0, 0, 16384), -1);
    // Reuse, receive buffer and linger all took effect, so the refused timeout did not end the
    // call early.
    EXPECT_EQ(IntOpt(s.fd, SO_REUSEADDR), 1);
    EXPECT_EQ(IntOpt(s.fd, SO_RCVBUF), 2 * 16384);
    EXPECT_EQ(LingerOpt(s.fd).l_onoff, 1);

    // A pipe's descriptor is open and above 0, so it passes a check of the number; the refusal has
    // to come from the kernel.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(NetSetSockOpts(fds[0], 1, 0, 0, 0, 0), -1) << "not a socket";
    close(fds[0]);
    close(fds[1]);
}

TEST(NetCloseFd, ClosesAndMarksTheVariable)
{
    int fd = NetCreateSocket(2);
    ASSERT_GT(fd, 0);
    // NetCloseFd overwrites fd, so the number is kept to ask the kernel about it.
    const int closed = fd;
    EXPECT_EQ(NetCloseFd(&fd), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(IsOpen(closed));
    // The -1 left by the first call stops the second, which could otherwise close an unrelated
    // descriptor that has since been given the same number.
    EXPECT_EQ(NetCloseFd(&fd), -1) << "closing twice";
    EXPECT_EQ(fd, -1);
}

TEST(NetCloseFd, RefusesAVariableHoldingNoSocket)
{
    EXPECT_EQ(NetCloseFd(nullptr), -1);
    for (int value : {0, -1, -7}) {
        int fd = value;
        EXPECT_EQ(NetCloseFd(&fd), -1) << value;
        EXPECT_EQ(fd, value) << "the variable must stay as it was";
    }
    EXPECT_TRUE(IsOpen(0)) << "descriptor 0 is not ours to close";
}

TEST(NetSockets, NoSocketIsRefusedEverywhere)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    const char data[] = "x";
    for (int sock : {0, -1}) {
        EXPECT_EQ(NetSetSockOpts(sock, 1, 0, 0, 0, 0), -1) << sock;
        EXPECT_EQ(NetBindAny(sock, 0, 6554), -1) << sock;
        EXPECT_EQ(NetBindAddr(sock, 6554, "127.0.0.1"), -1) << sock;
        EXPECT_EQ(NetListen(sock, 250), -1) << sock;
        // Sending answers 0, as for nothing sent, where the other helpers answer -1.
        EXPECT_EQ(NetSendToRetry(sock, data, 1, &to), 0) << sock;
    }
    EXPECT_TRUE(IsOpen(0));
}

TEST(NetSendToRetry, NothingToSendGivesZero)
{
    Sock s(2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    const char data[] = "x";
    // Each call has a single unusable argument: no data, no length, a negative length, no address.
    EXPECT_EQ(NetSendToRetry(s.fd, nullptr, 1, &to), 0);
    EXPECT_EQ(NetSendToRetry(s.fd, data, 0, &to), 0);
    EXPECT_EQ(NetSendToRetry(s.fd, data, -5, &to), 0);
    EXPECT_EQ(NetSendToRetry(s.fd, data, 1, nullptr), 0);
}

TEST(NetBindAddr, NoAddressTextIsRefused)
{
    Sock s(2);
    // A missing address is an error and does not mean every address, as 0 does for NetBindAny.
    EXPECT_EQ(NetBindAddr(s.fd, 6554, nullptr), -1);
}

TEST(ZQ_Set_Sock_BoardCast, AllowsBroadcast)
{
    Sock s(2);
    // Datagram sockets start with broadcast off, so the 1 below is the helper's doing.
    EXPECT_EQ(IntOpt(s.fd, SO_BROADCAST), 0);
    EXPECT_EQ(ZQ_Set_Sock_BoardCast(s.fd), 0);
    EXPECT_EQ(IntOpt(s.fd, SO_BROADCAST), 1);
    EXPECT_EQ(ZQ_Set_Sock_BoardCast(-1), -1);
}

}  // namespace
