// Network utilities on a test LAN: binding, listening, sending, and the questions
// about interfaces, asked from inside the box.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "in_netns.h"
#include "net_if.h"
#include "net_socket.h"
#include "test_lan.h"

using kes::test::InNetns;
using kes::test::TestLan;

namespace {

// Exercises the network helpers on real kernel sockets and interfaces in separate network
// namespaces, and checks the outcome with getsockname, ss and actual traffic. SetUp builds the LAN
// and enters the box; a test that needs another host enters it with a nested InNetns, which leads
// back to the box when its scope ends. A socket belongs to the namespace it was created in, so one
// opened on another host can still be used from the box. Descriptors go through Own, which hands
// them to TearDown for closing.
constexpr uint16_t kPort = 6554;

// A LAN with the box, a receiver and a host whose eth0 has no address; every test
// body runs inside the box.
class NetLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs and has to cope
        // with members that were never set.
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box", "rx", "bare=-"});
        ASSERT_TRUE(lan_->ok());
        inBox_ = std::make_unique<InNetns>(*lan_, "box");
        ASSERT_TRUE(inBox_->ok());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process; a value left here would change the backlog
        // of every later NetListen.
        unsetenv("LISTENQ");
        for (int fd : fds_)
            close(fd);
        // The thread leaves the box before the LAN that holds it is taken down.
        inBox_.reset();
        lan_.reset();
    }

    // Notes a descriptor for closing and passes it on unchanged, so a failed call can be wrapped
    // too: its -1 is not noted, and the caller still sees it.
    int Own(int fd)
    {
        if (fd > 0)
            fds_.push_back(fd);
        return fd;
    }

    // Takes the port in host order and converts it; inet_addr already gives the address in network
    // order.
    sockaddr_in To(const std::string &addr, uint16_t port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = inet_addr(addr.c_str());
        return sa;
    }

    // Asks the kernel where the socket really is bound, so the tests judge the effect and not the
    // arguments. Address and port come back in network order.
    sockaddr_in Bound(int fd)
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
        return sa;
    }

    // The backlog of the socket listening on port, as the kernel reports it.
    std::string Backlog(uint16_t port)
    {
        std::string out;
        // Numeric output without a header, limited to listening TCP sockets on this port, so one
        // listener gives one line.
        EXPECT_EQ(lan_->Run("box", {"ss", "-Hltn", "sport", "=", ":" + std::to_string(port)}, &out),
                  0);
        char state[32] = {};
        // For a listening socket ss shows the backlog in the send queue column: "LISTEN 0 250 ..."
        // becomes "LISTEN 250". The receive queue is read only to get past it.
        int recvQ = -1, sendQ = -1;
        if (sscanf(out.c_str(), "%31s %d %d", state, &recvQ, &sendQ) != 3)
            return "no listener: " + out;
        return std::string(state) + " " + std::to_string(sendQ);
    }

    // A connected stream pair on the box's loopback, both ends owned by the test.
    void StreamPair(uint16_t port, int *client, int *peer)
    {
        int server = Own(NetCreateSocket(1));
        ASSERT_EQ(NetBindAny(server, INADDR_LOOPBACK, port), 0);
        ASSERT_EQ(NetListen(server, 1), 0);
        *client = Own(NetCreateSocket(1));
        sockaddr_in sa = To("127.0.0.1", port);
        // The kernel completes the connection as soon as the listener can queue it, so one thread
        // can connect first and accept afterwards.
        ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        *peer = Own(accept(server, nullptr, nullptr));
        ASSERT_GT(*peer, 0);
    }

    std::unique_ptr<TestLan> lan_;
    // Declared after lan_, so that it is also destroyed first.
    std::unique_ptr<InNetns> inBox_;
    std::vector<int> fds_;
};

TEST_F(NetLan, BindAnyTakesHostOrderAddressAndPort)
{
    const struct {
        uint32_t addr;
        const char *bound;
    } cases[] = {{0, "0.0.0.0"}, {INADDR_LOOPBACK, "127.0.0.1"}};
    for (const auto &c : cases) {
        int s = Own(NetCreateSocket(2));
        ASSERT_EQ(NetBindAny(s, c.addr, kPort), 0) << c.bound;
        sockaddr_in sa = Bound(s);
        EXPECT_STREQ(inet_ntoa(sa.sin_addr), c.bound);
        EXPECT_EQ(ntohs(sa.sin_port), kPort);
        int reuse = 0;
        socklen_t len = sizeof(reuse);
        getsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
        EXPECT_EQ(reuse, 1);
        NetCloseFd(&s);
    }
}

TEST_F(NetLan, BindAddrTakesDottedText)
{
    const std::string box = lan_->Addr("box");
    int s = Own(NetCreateSocket(2));
    ASSERT_EQ(NetBindAddr(s, 2020, box.c_str()), 0);
    sockaddr_in sa = Bound(s);
    EXPECT_EQ(inet_ntoa(sa.sin_addr), box);
    EXPECT_EQ(ntohs(sa.sin_port), 2020);

    // No interface of the box has this address, so the kernel refuses the bind.
    int foreign = Own(NetCreateSocket(2));
    EXPECT_EQ(NetBindAddr(foreign, 2020, lan_->Addr("rx").c_str()), -1)
        << "another host's address";
}

TEST_F(NetLan, ListenUsesBacklogUnlessListenqIsSet)
{
    // LISTENQ replaces the backlog whether it is smaller or larger: 250 becomes 5, and so does 1.
    const struct {
        const char *listenq;
        int backlog;
        const char *expected;
    } cases[] = {{nullptr, 250, "LISTEN 250"}, {"5", 250, "LISTEN 5"}, {"5", 1, "LISTEN 5"}};
    // The earlier listeners stay open until TearDown, so each case takes the next port, 6554 to
    // 6556, and Backlog finds just its own.
    uint16_t port = kPort;
    for (const auto &c : cases) {
        if (c.listenq != nullptr)
            setenv("LISTENQ", c.listenq, 1);
        else
            unsetenv("LISTENQ");
        int s = Own(NetCreateSocket(1));
        ASSERT_EQ(NetBindAny(s, 0, port), 0);
        EXPECT_EQ(NetListen(s, c.backlog), 0);
        EXPECT_EQ(Backlog(port), c.expected) << "LISTENQ " << (c.listenq ? c.listenq : "unset");
        ++port;
    }
}

TEST_F(NetLan, IfAddrAndBroadcastOfEth0)
{
    // A null name must give the same answers as eth0.
    for (const char *name : {"eth0", static_cast<const char *>(nullptr)}) {
        char addr[32] = "unchanged";
        char bcast[32] = "unchanged";
        EXPECT_EQ(NetGetIfAddr(name, addr), 0);
        EXPECT_EQ(NetGetIfBroadcast(name, bcast), 0);
        EXPECT_EQ(addr, lan_->Addr("box"));
        EXPECT_EQ(bcast, lan_->Broadcast());
    }
}

TEST_F(NetLan, IfAddrAndBroadcastWithoutAnAddress)
{
    // Nested in the box's namespace until the test ends; from here on, eth0 is the bare host's.
    InNetns inBare(*lan_, "bare");
    ASSERT_TRUE(inBare.ok());
    // A missing interface, and one that exists but has no IPv4 address.
    for (const char *name : {"eth9", "eth0"}) {
        char addr[32] = "unchanged";
        char bcast[32] = "unchanged";
        EXPECT_EQ(NetGetIfAddr(name, addr), -1) << name;
        // The two helpers fail differently: the address text is left alone, while the broadcast
        // text is overwritten with 0.0.0.0.
        EXPECT_STREQ(addr, "unchanged") << name;
        EXPECT_EQ(NetGetIfBroadcast(name, bcast), -1) << name;
        EXPECT_STREQ(bcast, "0.0.0.0") << name;
    }
}

TEST_F(NetLan, LinkStateFollowsTheCable)
{
    // 0 means the link is up and 1 that it is down; the next test shows 2 for a failed query.
    EXPECT_EQ(NetGetLinkState("eth0"), 0);
    EXPECT_EQ(NetGetLinkState(nullptr), 0);
    ASSERT_EQ(lan_->SetLink("box", false), 0);
    EXPECT_EQ(NetGetLinkState("eth0"), 1);
    ASSERT_EQ(lan_->SetLink("box", true), 0);
    EXPECT_EQ(NetGetLinkState("eth0"), 0);
}

TEST_F(NetLan, LinkStateOfAMissingInterfaceIsAnError)
{
    testing::internal::CaptureStdout();
    int state = NetGetLinkState("eth9");
    // Pushes buffered output into the capture before it is read.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state, 2);
    EXPECT_EQ(out, "[ETHTOOL]ETHTOOL_GLINK failed: No such device\n");
}

TEST_F(NetLan, BroadcastNeedsTheBroadcastOption)
{
    // Opened on the receiving host but used from the box below, after inRx has gone out of scope.
    int rx;
    {
        InNetns inRx(*lan_, "rx");
        ASSERT_TRUE(inRx.ok());
        rx = Own(NetCreateSocket(2));
        ASSERT_EQ(NetBindAny(rx, 0, 2021), 0);
    }
    const char msg[] = "heartbeat";
    sockaddr_in to = To(lan_->Broadcast(), 2021);
    int tx = Own(NetCreateSocket(2));
    EXPECT_EQ(NetSendToRetry(tx, msg, sizeof(msg), &to), -1) << "broadcast not allowed yet";
    ASSERT_EQ(ZQ_Set_Sock_BoardCast(tx), 0);
    // sizeof counts the closing zero, so 10 bytes travel and the received text can be compared as
    // a string.
    EXPECT_EQ(NetSendToRetry(tx, msg, sizeof(msg), &to), static_cast<int>(sizeof(msg)));

    pollfd p{rx, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "the receiver got nothing";
    char buf[32] = {};
    EXPECT_EQ(recv(rx, buf, sizeof(buf), 0), static_cast<ssize_t>(sizeof(msg)));
    EXPECT_STREQ(buf, msg);
    // The refused first attempt must not have reached the receiver, nor the second been sent
    // twice.
    EXPECT_EQ(recv(rx, buf, sizeof(buf), MSG_DONTWAIT), -1) << "sent once only";
}

TEST_F(NetLan, StreamSendDeliversEverything)
{
    int client = -1, peer = -1;
    ASSERT_NO_FATAL_FAILURE(StreamPair(7001, &client, &peer));

    // 4 MiB, meant to take many rounds of sending, with a reader draining the other end meanwhile.
    std::vector<char> data(4 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::vector<char> got;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        // The size is tested first: the client stays open, so another recv after the last byte
        // would block for good.
        while (got.size() < data.size() && (n = recv(peer, buf, sizeof(buf), 0)) > 0)
            got.insert(got.end(), buf, buf + n);
    });
    // A connected stream ignores the address, but the helper sends nothing when given a null one.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    EXPECT_EQ(NetSendToRetry(client, data.data(), static_cast<int>(data.size()), &any),
              static_cast<int>(data.size()));
    // got belongs to the reader thread until it has ended.
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST_F(NetLan, StreamSendGivesUpWhenThePeerStopsReading)
{
    int client = -1, peer = -1;
    ASSERT_NO_FATAL_FAILURE(StreamPair(7002, &client, &peer));
    // The fifth argument is the send buffer; a small one fills quickly.
    ASSERT_EQ(NetSetSockOpts(client, 0, 0, 0, 4096, 0), 0);
    // Without this a send into a full buffer would block, as nobody reads from the peer, and the
    // helper would never get to give up.
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);

    std::vector<char> data(8 << 20, 'x');
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Part of the data has gone out by then, yet the result is -1 and not a partial count.
    EXPECT_EQ(NetSendToRetry(client, data.data(), static_cast<int>(data.size()), &any), -1);
}

}  // namespace
