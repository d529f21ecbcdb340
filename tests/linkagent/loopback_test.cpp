// Sending control messages, relaying infrared codes and pinging, inside a network
// namespace of the test's own with only its loopback.
#include "control_channel.h"
#include "infrared_relay.h"
#include "msg_seq.h"
#include "network_ready.h"
#include "pty_stand_in.h"
#include "private_loopback.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

// Checks outgoing bytes from both ends: the code under test sends through real UDP sockets, and
// the test reads the datagram or serial output that results. The control half binds a sender and a
// receiver, hands the sender to the channel and compares what arrives byte for byte. The infrared
// half works the other way round: a datagram goes in and the bytes come out of a pseudo-terminal
// placed where the serial port is looked up. Each fixture requires the private loopback before it
// binds its fixed ports, so these tests don't compete with sockets elsewhere on the machine.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Gives -1 when either step fails, closing the socket first if only the bind failed. On success
// the descriptor is the caller's to close. Address reuse isn't set, so a port still held from an
// earlier test would make the bind fail.
int BoundUdp(uint16_t port)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Takes one datagram, waiting up to a second for it. A timeout, an error and an empty datagram all
// give an empty vector, so a test that expects nothing takes the full second. Anything past 256
// bytes would be cut off.
std::vector<uint8_t> Receive(int s)
{
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1)
        return {};
    uint8_t buf[256];
    ssize_t n = recv(s, buf, sizeof(buf), 0);
    return n > 0 ? std::vector<uint8_t>(buf, buf + n) : std::vector<uint8_t>{};
}

class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_LOOPBACK();
        receiver_ = BoundUdp(2021);
        sender_ = BoundUdp(2020);
        ASSERT_GE(receiver_, 0);
        ASSERT_GE(sender_, 0);
        to_.address = Loopback(2021);
        to_.selector = 1;
        // The -1 stands in the place of the unicast socket, and the selector 0 case below depends
        // on it being absent. Selector 1 goes out through sender_.
        channel_.UseSockets(-1, sender_, to_);
    }
    void TearDown() override
    {
        // Google Test calls TearDown even when SetUp stopped early, so the descriptor may still be
        // -1 here.
        if (receiver_ >= 0)
            close(receiver_);
    }

    // Declared first so that the box root is entered before the channel is constructed and left
    // only after the channel is gone.
    TempBoxRoot box_{TempBoxRoot::Enter};
    ControlChannel channel_;
    ControlDestination to_ = {};
    int receiver_ = -1;
    int sender_ = -1;
};

TEST_F(ControlChannelTest, HeartbeatCarriesAddressPortModeAndStatus)
{
    const struct {
        bool mode200;
        uint8_t modeByte;
    } cases[] = {{false, 0x96}, {true, 0xC8}};
    const uint8_t address[6] = {192, 168, 1, 20, 0x07, 0xE6};
    for (const auto &c : cases) {
        // The mere presence of this file, with no content, changes the mode byte from 0x96 (150)
        // to 0xC8 (200). It stays once written, so the case without it has to come first.
        if (c.mode200)
            box_.Write("/customer/network_mod_200.ini", "");
        // Read before sending, because the expected bytes need the number that this very message
        // will carry.
        uint16_t seq = MsgSeqCurrent();
        ASSERT_EQ(channel_.start_heartbeat(&to_, address, MSG_BOOT, 0x00DD), 0);
        EXPECT_EQ(Receive(receiver_),
                  (std::vector<uint8_t>{0x01, 0x09, 0x00, 0x00, 0x00, uint8_t(seq),
                                        uint8_t(seq >> 8), 0x02, 0xC0, 0xA8, 0x01, 0x14, 0x07,
                                        0xE6, c.modeByte, 0x00, 0xDD}));
    }
}

// Each refusal returns -1, and the printed text tells the causes apart. Length 8 is a message with
// no payload, the header alone. The good send at the end returns the number of bytes sent, not 0.
TEST_F(ControlChannelTest, SendFailuresSayWhy)
{
    ControlMessage m;
    ASSERT_EQ(PackMessage(MSG_HEARTBEAT, nullptr, 0, &m), 0);
    const struct {
        const char *name;
        const ControlDestination *to;
        int length;
        int selector;
        const char *message;
    } cases[] = {
        {"no destination", nullptr, 8, 1, "fun(udp_send),line["},
        {"no length", &to_, 0, 1, "arg is null\n"},
        {"selector 3", &to_, 8, 3, "arg is null\n"},
        {"selector 0: no unicast socket", &to_, 8, 0, "socket_fd is < 0 error!!!!!!\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(channel_.udp_send(c.to, &m, c.length, c.selector), -1) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_EQ(channel_.udp_send(&to_, &m, 8, 2), -1);
    EXPECT_EQ(channel_.udp_send(&to_, &m, 8, 1), 8);
    EXPECT_EQ(Receive(receiver_).size(), 8u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(channel_.SendToPeer(nullptr, &m), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("peer is null!!!!\n"), std::string::npos);
}

// The namespace has no eth0, so looking up the box's own address fails and the message is given up
// before it reaches the socket.
TEST_F(ControlChannelTest, WithoutAnEth0AddressNothingIsSent)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(channel_.SendControlMessage(MSG_HEARTBEAT, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("get ip is failed!!!"),
              std::string::npos);
    EXPECT_TRUE(Receive(receiver_).empty());
}

class InfraredRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_LOOPBACK();
        // The pseudo-terminal has to exist under the box root before infrared_init opens port 0,
        // or the open would fail.
        pty_ = std::make_unique<PtyStandIn>(box_.Path("/dev/ttyS0"));
        ASSERT_TRUE(pty_->ok());
        testing::internal::CaptureStdout();
        ASSERT_GE(infrared_init(&uart_, 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "open ttys_0 is ok\n");
        sock_ = BoundUdp(4321);
        ASSERT_GE(sock_, 0);
        peer_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    void TearDown() override
    {
        if (sock_ >= 0)
            close(sock_);
        if (peer_ >= 0)
            close(peer_);
    }
    // Sends first and relays second, so the datagram is already queued on the loopback when the
    // single relay call reads it. The result is what that call printed. The peer socket is
    // unbound, so its datagrams come from 127.0.0.1.
    std::string Relay(const std::string &datagram, int debug, const InfraredLan &lan)
    {
        sockaddr_in to = Loopback(4321);
        sendto(peer_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to),
               sizeof(to));
        testing::internal::CaptureStdout();
        RelayInfraredOnce(sock_, &uart_, debug, lan);
        return testing::internal::GetCapturedStdout();
    }

    TempBoxRoot box_{TempBoxRoot::Enter};
    std::unique_ptr<PtyStandIn> pty_;
    Uart uart_;
    int sock_ = -1;
    int peer_ = -1;
    const InfraredLan loopbackLan_ = {htonl(INADDR_LOOPBACK), htonl(0xFF000000)};
};

// Two hex digits make one byte, and the newline isn't sent. The four-byte code passes unchanged.
// The ten-byte code is altered on the way: its fourth byte 0x0A leaves as 0x8A, with the top bit
// set, and its ninth byte 0x00 leaves as 0x02.
TEST_F(InfraredRelayTest, CodesReachTheSerialPort)
{
    Relay("A55A0102\n", 0, loopbackLan_);
    EXPECT_EQ(pty_->Read(200), (std::vector<uint8_t>{0xA5, 0x5A, 0x01, 0x02}));
    Relay("0000000A000000000000\n", 0, loopbackLan_);
    EXPECT_EQ(pty_->Read(200), (std::vector<uint8_t>{0, 0, 0, 0x8A, 0, 0, 0, 0, 0x02, 0}));
}

// A zero byte prints as a bare 0, without the 0x prefix that other values get.
TEST_F(InfraredRelayTest, DebugPrintsEveryByte)
{
    EXPECT_EQ(Relay("A500\n", 1, loopbackLan_), "\nsend usart: 0xa5 0 \n");
    EXPECT_EQ(pty_->Read(200), (std::vector<uint8_t>{0xA5, 0x00}));
    EXPECT_EQ(Relay("A500\n", 0, loopbackLan_), "");
}

TEST_F(InfraredRelayTest, SendersOffTheLanAreRefused)
{
    const InfraredLan otherLan = {inet_addr("10.77.1.1"), inet_addr("255.255.255.0")};
    std::string out = Relay("A55A\n", 0, otherLan);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    EXPECT_TRUE(pty_->Read(200).empty());
}

TEST_F(InfraredRelayTest, SenderCheckComparesTheSubnet)
{
    const InfraredLan lan = {inet_addr("10.77.3.2"), inet_addr("255.255.255.0")};
    const struct {
        const char *from;
        bool allowed;
    } cases[] = {{"10.77.3.2", true}, {"10.77.3.254", true}, {"10.77.4.3", false},
                 {"127.0.0.1", false}, {"192.168.1.20", false}};
    for (const auto &c : cases) {
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(c.from);
        EXPECT_EQ(InfraredSenderOnLan(lan, from), c.allowed) << c.from;
    }
    sockaddr_in unix = {};
    unix.sin_family = AF_UNIX;
    EXPECT_FALSE(InfraredSenderOnLan(lan, unix));
}

// Two different failures: 3 is refused as a port id, while 1 is a valid id whose device doesn't
// exist in the new box root. Each prints its own text.
TEST(InfraredInit, OnlyThreePortsAndAMissingOneFails)
{
    TempBoxRoot box(TempBoxRoot::Enter);
    Uart uart;
    testing::internal::CaptureStdout();
    EXPECT_EQ(infrared_init(&uart, 3), -1);
    EXPECT_EQ(infrared_init(&uart, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "infrared_init, open id 3 failed\nopen is 1 failed\n");
}

TEST(PingOnce, ARepliedPingIsReachableAnUnroutedOneIsNot)
{
    REQUIRE_PRIVATE_LOOPBACK();
    testing::internal::CaptureStdout();
    EXPECT_EQ(PingOnce("127.0.0.5"), 0);
    EXPECT_EQ(PingOnce("10.99.0.1"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cmd is ping -c 1 -W 1 127.0.0.5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ping get seq and time!!!"), std::string::npos) << out;
}

} // namespace
