// The RTP session on a private loopback: the packets it sends as a receiver sees
// them, its RTCP, its socket set-up and its refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <ctime>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "private_loopback.h"
#include "rtcp_packets.h"
#include "rtcp_parse.h"
#include "rtp_errors.h"
#include "rtp_session.h"
#include "udp_receiver.h"

using namespace kes::rtp;

namespace {

constexpr uint16_t kLocal = 41000;
constexpr uint16_t kDest = 42000;
constexpr uint32_t kLoopback = INADDR_LOOPBACK;

// Timestamps count 1/90000 s, and a packet may have 60128 bytes with its header, which leaves
// 60116 for the payload. The minimum interval is in seconds. Its default of 5 keeps regular
// reports out of the short tests: the first comes after 2.5 * 0.5 / 1.22 = 1.02 s at the earliest.
RtpSessionParams VideoParams(double min_rtcp = 5.0)
{
    RtpSessionParams p;
    p.own_timestamp_unit = 1.0 / 90000;
    p.max_packet_size = 60128;
    p.min_rtcp_interval = min_rtcp;
    return p;
}

// The port must be even and not 0, because the RTCP socket takes the one above it. Mode 2 is the
// one that turns broadcasting on.
RtpUdpv4TransmissionParams Transport(uint16_t port = kLocal, uint8_t mode = 0)
{
    RtpUdpv4TransmissionParams t;
    t.portbase = port;
    t.transport_mode = mode;
    return t;
}

class RtpSessionTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_PRIVATE_LOOPBACK(); }
};

// What one SendPacket call is given and the receiver must find again. The increment is the
// exception: it shows only in the packets that follow.
struct Sent {
    uint8_t pt;
    bool mark;
    uint32_t inc;
    size_t len;
};

TEST_F(RtpSessionTest, PacketsCarryRfc3550Headers)
{
    UdpReceiver rx(kDest);
    ASSERT_TRUE(rx.ok());
    RtpSession s;
    ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    // The defaults are for the SendPacket call that passes only data and length. The calls with
    // their own values must not be touched by them.
    ASSERT_EQ(s.SetDefaultPayloadType(97), RTP_OK);
    ASSERT_EQ(s.SetDefaultMark(true), RTP_OK);
    ASSERT_EQ(s.SetDefaultTimestampIncrement(1500), RTP_OK);

    // The lengths run from an empty payload to the largest one, 60116 bytes, which fills the
    // packet limit exactly.
    const Sent sent[] = {{97, false, 0, 1444}, {97, false, 0, 5}, {97, true, 2999, 100},
                         {96, false, 0, 0},    {96, true, 3000, 60128 - 12}};
    for (const Sent &p : sent) {
        std::vector<uint8_t> payload(p.len, uint8_t(p.len));
        ASSERT_EQ(s.SendPacket(payload.data(), payload.size(), p.pt, p.mark, p.inc), RTP_OK);
    }
    ASSERT_EQ(s.SendPacket("ab", 2), RTP_OK);   // the defaults

    std::vector<uint8_t> d;
    uint16_t seq0 = 0;
    uint32_t ts0 = 0, expect_ts = 0;
    for (size_t k = 0; k < 6; ++k) {
        ASSERT_TRUE(rx.Recv(&d, 2000)) << "packet " << k;
        ASSERT_GE(d.size(), 12u);
        EXPECT_EQ(d[0], 0x80) << "V=2, no padding, extension or CSRC";
        uint16_t seq = uint16_t(d[2] << 8 | d[3]);
        uint32_t ts = Be32(&d[4]);
        // The first sequence number and timestamp are random, so everything later is checked as a
        // distance from them, in unsigned arithmetic that survives a wrap.
        if (k == 0) {
            seq0 = seq;
            ts0 = expect_ts = ts;
        }
        EXPECT_EQ(uint16_t(seq - seq0), k);
        EXPECT_EQ(ts - ts0, expect_ts - ts0) << "packet " << k;
        EXPECT_EQ(Be32(&d[8]), s.GetLocalSSRC());
        if (k < 5) {
            EXPECT_EQ(d[1] & 0x7F, sent[k].pt);
            EXPECT_EQ((d[1] & 0x80) != 0, sent[k].mark);
            EXPECT_EQ(d.size(), 12 + sent[k].len);
            // A packet's increment moves the timestamp of the packets after it.
            expect_ts += sent[k].inc;
        } else {
            EXPECT_EQ(d[1], 0x80 | 97);
            EXPECT_EQ(std::vector<uint8_t>(d.begin() + 12, d.end()), (std::vector<uint8_t>{'a', 'b'}));
        }
    }
    // The buffer still holds the sixth packet: 2999 + 3000 = 5999. The default increment of 1500
    // belongs to that packet itself, so its own timestamp does not show it yet.
    EXPECT_EQ(Be32(&d[4]) - ts0, 5999u);
}

TEST_F(RtpSessionTest, IdentifiersStartAtRandom)
{
    UdpReceiver rx(kDest);
    std::set<uint32_t> ssrcs, firsts;
    for (int i = 0; i < 3; ++i) {
        // Each turn ends its session, so the next one starts afresh on the same port.
        RtpSession s;
        ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
        ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
        ASSERT_EQ(s.SendPacket("x", 1, 96, false, 0), RTP_OK);
        std::vector<uint8_t> d;
        ASSERT_TRUE(rx.Recv(&d, 2000));
        ssrcs.insert(Be32(&d[8]));
        // A session's first packet still carries its starting values. The xor folds sequence
        // number and timestamp into one value, which would repeat if neither were random.
        firsts.insert(uint32_t(d[2] << 8 | d[3]) ^ Be32(&d[4]));
    }
    EXPECT_EQ(ssrcs.size(), 3u);
    EXPECT_EQ(firsts.size(), 3u);
}

TEST_F(RtpSessionTest, RefusalsHaveTheirOwnStatus)
{
    // Never created: each call must be refused, and the socket must read as -1.
    RtpSession none;
    EXPECT_EQ(none.SendPacket("x", 1, 96, false, 0), RTP_ERR_SESSION_NOT_CREATED);
    EXPECT_EQ(none.AddDestination(kLoopback, kDest), RTP_ERR_SESSION_NOT_CREATED);
    EXPECT_EQ(none.SetDefaultPayloadType(96), RTP_ERR_SESSION_NOT_CREATED);
    EXPECT_EQ(none.SetDefaultMark(false), RTP_ERR_SESSION_NOT_CREATED);
    EXPECT_EQ(none.SetDefaultTimestampIncrement(1), RTP_ERR_SESSION_NOT_CREATED);
    EXPECT_EQ(none.GetRTPSocket(), -1);
    EXPECT_FALSE(none.IsActive());

    RtpSessionParams zero_unit = VideoParams();
    zero_unit.own_timestamp_unit = 0;
    RtpSessionParams small = VideoParams();
    small.max_packet_size = 100;
    RtpSessionParams no_rtcp = VideoParams(0);
    // Each row breaks one rule and keeps the others, so the status can come only from that rule: a
    // unit of 0, a limit of 100 bytes, a minimum interval of 0, the odd port 41001 and port 0.
    struct {
        RtpSessionParams session;
        RtpUdpv4TransmissionParams transport;
        int status;
    } creates[] = {
        {zero_unit, Transport(), RTP_ERR_BAD_TIMESTAMP_UNIT},
        {small, Transport(), RTP_ERR_MAX_PACKET_SIZE_TOO_SMALL},
        {no_rtcp, Transport(), RTP_ERR_BAD_RTCP_PARAMETERS},
        {VideoParams(), Transport(kLocal + 1), RTP_ERR_BAD_PORTBASE},
        {VideoParams(), Transport(0), RTP_ERR_BAD_PORTBASE},
    };
    for (const auto &c : creates) {
        // A new session for each row, which must stay inactive after its refusal.
        RtpSession s;
        EXPECT_EQ(s.Create(c.session, c.transport), c.status);
        EXPECT_FALSE(s.IsActive());
    }

    RtpSession s;
    ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
    // Port 41002 would be valid, so the refusal comes from the session being open already.
    EXPECT_EQ(s.Create(VideoParams(), Transport(kLocal + 2)), RTP_ERR_SESSION_ALREADY_CREATED);
    // The header has 7 bits for the payload type, so 127 is the largest.
    EXPECT_EQ(s.SetDefaultPayloadType(128), RTP_ERR_BAD_PAYLOAD_TYPE);
    EXPECT_EQ(s.SendPacket("x", 1, 128, false, 0), RTP_ERR_BAD_PAYLOAD_TYPE);
    // One byte too many: 60117 and the 12 header bytes make 60129.
    std::vector<uint8_t> big(60128 - 12 + 1);
    EXPECT_EQ(s.SendPacket(big.data(), big.size(), 96, false, 0), RTP_ERR_PACKET_TOO_LARGE);
    EXPECT_EQ(s.AddDestination(kLoopback, 0), RTP_ERR_BAD_DESTINATION);
    // RTCP would need the port above, 65536, which does not exist.
    EXPECT_EQ(s.AddDestination(kLoopback, 65535), RTP_ERR_BAD_DESTINATION);
    EXPECT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    EXPECT_EQ(s.AddDestination(kLoopback, kDest), RTP_ERR_DESTINATION_EXISTS);
}

TEST_F(RtpSessionTest, PortsTakenWithoutReuseCannotBeBound)
{
    // The RTP port is taken in the first round and the RTCP port in the second. In the second the
    // RTP socket can be bound, so the status must tell which of the two failed.
    for (uint16_t taken : {kLocal, uint16_t(kLocal + 1)}) {
        int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(taken);
        // SO_REUSEADDR is left off on purpose: on Linux two UDP sockets share a port only if both
        // have set it, so the session's own setting does not let it in.
        ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        RtpSession s;
        EXPECT_EQ(s.Create(VideoParams(), Transport()),
                  taken == kLocal ? RTP_ERR_CANT_BIND_RTP_SOCKET : RTP_ERR_CANT_BIND_RTCP_SOCKET);
        // Closed before the next round and the next test, which need the port free.
        close(other);
    }
}

TEST_F(RtpSessionTest, ErrorTextsAreDistinct)
{
    std::set<std::string> texts;
    // The codes run down from 0 without a gap, so a lowest code of -20 would mean 21 different
    // texts. A code added below this one has to move the bound.
    for (int status = 0; status >= RTP_ERR_DESTINATION_EXISTS; --status)
        texts.insert(RtpGetErrorString(status));
    EXPECT_EQ(texts.size(), size_t(1 - RTP_ERR_DESTINATION_EXISTS));
    // An unknown code also gets a text, one that no known code uses.
    EXPECT_EQ(texts.count(RtpGetErrorString(-1000)), 0u);
}

int IntOption(int fd, int name)
{
    // Stays -1 when the call fails, which matches neither of the expected values 0 and 1.
    int v = -1;
    socklen_t len = sizeof(v);
    getsockopt(fd, SOL_SOCKET, name, &v, &len);
    return v;
}

TEST_F(RtpSessionTest, SocketsReuseTheirPortsAndBroadcastOnlyInBroadcastMode)
{
    for (uint8_t mode : {0, 1, 2, 3}) {
        RtpUdpv4Transmitter t;
        // Create logs to standard output. The capture covers that call alone, and the text is
        // checked once the descriptors are known.
        testing::internal::CaptureStdout();
        ASSERT_EQ(t.Create(Transport(kLocal, mode)), RTP_OK);
        std::string out = testing::internal::GetCapturedStdout();
        for (int fd : {t.RtpSocket(), t.RtcpSocket()}) {
            EXPECT_EQ(IntOption(fd, SO_REUSEADDR), 1);
            EXPECT_EQ(IntOption(fd, SO_BROADCAST), mode == 2 ? 1 : 0) << int(mode);
        }
        char created[160];
        snprintf(created, sizeof(created), ",rtpsock=%d,rtcpsock=%d\n", t.RtpSocket(),
                 t.RtcpSocket());
        // A search from position 0 backwards can match only at the start. The text stops at the
        // bracket because the number behind it moves whenever the source does.
        EXPECT_EQ(out.rfind("RTPUDPv4Transmitter,func(Create),line[", 0), 0u) << out;
        EXPECT_NE(out.find(created), std::string::npos) << out;
        EXPECT_EQ(out.find(",socket type=2,so set SO_BROADCAST\n") != std::string::npos,
                  mode == 2)
            << out;
        sockaddr_in rtp{}, rtcp{};
        socklen_t len = sizeof(rtp);
        // Asks the kernel for the port that was really bound, instead of trusting the parameters.
        getsockname(t.RtpSocket(), reinterpret_cast<sockaddr *>(&rtp), &len);
        len = sizeof(rtcp);
        getsockname(t.RtcpSocket(), reinterpret_cast<sockaddr *>(&rtcp), &len);
        EXPECT_EQ(ntohs(rtp.sin_port), kLocal);
        EXPECT_EQ(ntohs(rtcp.sin_port), kLocal + 1);
    }
}

// Seconds on a clock that setting the system time does not move. Only the difference of two
// readings means anything.
double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_F(RtpSessionTest, ReportsComeAtTheRtcpIntervalAndCountWhatWasSent)
{
    // Bound before the session exists, since the first report may come only 0.04 s after Create.
    UdpReceiver rtcp(kDest + 1);
    RtpSession s;
    // Read before Create, so the set-up can only lengthen the measured time and never break the
    // lower limit.
    double start = NowSeconds();
    ASSERT_EQ(s.Create(VideoParams(0.2), Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);

    // Nothing sent yet: an empty receiver report and the CNAME.
    std::vector<uint8_t> d;
    ASSERT_TRUE(rtcp.Recv(&d, 2000));
    double first = NowSeconds() - start;
    ParsedRtcp r = ParseRtcp(d);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.types, (std::vector<int>{201, 202}));
    EXPECT_EQ(r.report_ssrc, s.GetLocalSSRC());
    EXPECT_EQ(r.sdes_ssrc, s.GetLocalSSRC());
    EXPECT_FALSE(r.cname.empty());
    // The first report after half the minimum interval, spread by [0.5, 1.5).
    EXPECT_GT(first, 0.1 * 0.5 / 1.22 - 0.02);
    // In numbers, 0.021 s to 0.623 s: 0.02 s are allowed for an early report and 0.5 s for a slow
    // machine.
    EXPECT_LT(first, 0.1 * 1.5 / 1.22 + 0.5);

    std::vector<uint8_t> payload(1000, 1);
    // Nobody listens on kDest yet, so these ten are dropped on arrival but still count as sent.
    // The last one's increment of 9000 shows in the timestamp of the next packet.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(s.SendPacket(payload.data(), payload.size(), 97, i == 9, i == 9 ? 9000 : 0),
                  RTP_OK);
    uint32_t ts_after = 0;
    {
        // Opened only now, so the first datagram it gets is the one sent below, whose timestamp is
        // the base for checking the reports.
        UdpReceiver rtp_rx(kDest);
        ASSERT_EQ(s.SendPacket("z", 1, 97, false, 0), RTP_OK);
        ASSERT_TRUE(rtp_rx.Recv(&d, 2000));
        ts_after = Be32(&d[4]);
    }
    double sent_at = NowSeconds();

    double previous = NowSeconds();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(rtcp.Recv(&d, 2000)) << "report " << k;
        double now = NowSeconds();
        r = ParseRtcp(d);
        ASSERT_TRUE(r.ok) << "report " << k;
        // The first wait began somewhere inside an interval, so only gaps between two reports read
        // in this loop are measured.
        if (k > 0) {
            // 0.2 s spread by [0.5, 1.5) and divided by e - 3/2.
            EXPECT_GT(now - previous, 0.2 * 0.5 / 1.22 - 0.02);
            // In numbers, 0.062 s to 0.746 s.
            EXPECT_LT(now - previous, 0.2 * 1.5 / 1.22 + 0.5);
        }
        // Set before the skip below, so a report that is passed over still starts the next gap.
        previous = now;
        if (r.types[0] == 201)
            continue;   // the report already under way when the packets went
        EXPECT_EQ(r.types, (std::vector<int>{200, 202}));
        // Ten payloads of 1000 bytes and one of 1 byte. The octet count leaves the headers out.
        EXPECT_EQ(r.packets, 11u);
        EXPECT_EQ(r.octets, 10001u);
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        // NTP counts seconds from 1900, and 2208988800 of them lead to 1970. The low word is a
        // fraction in units of 1/2^32 s.
        double ntp = r.ntp_msw - 2208988800.0 + r.ntp_lsw / 4294967296.0;
        EXPECT_NEAR(ntp, wall.tv_sec + wall.tv_nsec / 1e9, 1.0);
        // The report's RTP time is the last packet's, moved on to the report.
        double expect = (now - sent_at) * 90000;
        // A report 0.2 s after the last packet should be 18000 ticks ahead of it. The margin is
        // 27000 ticks, or 0.3 s, and the unsigned difference holds over a wrap of the timestamp.
        EXPECT_NEAR(double(r.rtp_ts - ts_after), expect, 0.3 * 90000);
    }
}

TEST_F(RtpSessionTest, ByeEndsTheSessionWithItsReason)
{
    UdpReceiver rtcp(kDest + 1);
    RtpSession s;
    ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    ASSERT_EQ(s.SendPacket("x", 1, 96, false, 0), RTP_OK);
    // Read while the session is still up, for comparison with the BYE after it has ended.
    uint32_t ssrc = s.GetLocalSSRC();
    // The reason is passed with its length. Afterwards the session must answer like one that was
    // never created: inactive, with socket -1.
    s.BYEDestroy(1.0, "done", 4);
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(s.GetRTPSocket(), -1);
    std::vector<uint8_t> d;
    ASSERT_TRUE(rtcp.Recv(&d, 2000));
    ParsedRtcp r = ParseRtcp(d);
    ASSERT_TRUE(r.ok);
    // One packet was sent, so the compound opens with a sender report (200), not a receiver report
    // (201); the CNAME (202) and the BYE (203) follow.
    EXPECT_EQ(r.types, (std::vector<int>{200, 202, 203}));
    EXPECT_EQ(r.bye_ssrc, ssrc);
    EXPECT_TRUE(r.bye_has_reason);
    EXPECT_EQ(r.bye_reason, "done");
    EXPECT_EQ(r.packets, 1u);

    // The ports are free again at once.
    RtpSession again;
    EXPECT_EQ(again.Create(VideoParams(), Transport()), RTP_OK);
}

TEST_F(RtpSessionTest, ASessionThatNeverSentLeavesWithoutBye)
{
    UdpReceiver rtcp(kDest + 1);
    RtpSession s;
    ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    // Neither a packet nor a report has gone out, so no receiver knows this source and there is
    // nobody to take leave of. The reason may be null when its length is 0.
    s.BYEDestroy(1.0, nullptr, 0);
    std::vector<uint8_t> d;
    EXPECT_FALSE(rtcp.Recv(&d, 300));
}

TEST_F(RtpSessionTest, ASmallBandwidthStretchesTheInterval)
{
    // RTCP keeps to its share of the session bandwidth: at 2 bytes a second a
    // report of about 90 bytes may go only every 45 s or so, whatever the minimum.
    UdpReceiver rtcp(kDest + 1);
    RtpSessionParams p = VideoParams(0.1);
    // In bytes a second; 5 % of it, 2 bytes, is the share for RTCP.
    p.session_bandwidth = 40;
    RtpSession s;
    ASSERT_EQ(s.Create(p, Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    std::vector<uint8_t> d;
    // By the minimum alone the first report would come within 0.05 * 1.5 / 1.22 = 0.06 s, so a
    // silent second shows that the bandwidth decides.
    EXPECT_FALSE(rtcp.Recv(&d, 1000));
}

TEST_F(RtpSessionTest, ConcurrentSendersGetEverySequenceNumberOnce)
{
    UdpReceiver rx(kDest);
    RtpSession s;
    // The short interval makes reports run alongside both senders.
    ASSERT_EQ(s.Create(VideoParams(0.05), Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
    constexpr int kEach = 400;
    auto sender = [&s](uint8_t pt) {
        // Filled with the payload type, so the first byte after the header tells whether header
        // and payload belong together.
        std::vector<uint8_t> payload(200, pt);
        // Results are not looked at in the threads; a failed send shows below as a missing number.
        for (int i = 0; i < kEach; ++i)
            s.SendPacket(payload.data(), payload.size(), pt, false, 1);
    };
    std::thread a(sender, 96), b(sender, 97);
    a.join();
    b.join();
    std::set<uint16_t> seqs;
    std::set<uint32_t> stamps;
    std::vector<uint8_t> d;
    while (rx.Recv(&d, 500)) {
        seqs.insert(uint16_t(d[2] << 8 | d[3]));
        stamps.insert(Be32(&d[4]));
        // A packet of one sender never carries the other's payload.
        EXPECT_EQ(d[12], d[1] & 0x7F);
    }
    // Sets drop repeats, so 800 entries mean that no number was lost or given twice. 800 is far
    // below 65536, where sequence numbers come round again, and the increment of 1 makes every
    // timestamp different too.
    EXPECT_EQ(seqs.size(), size_t(2 * kEach));
    EXPECT_EQ(stamps.size(), size_t(2 * kEach));
}

TEST_F(RtpSessionTest, APicturesPacketsLeaveAtThePacingRateAfterTheFirstBurst)
{
    // Pictures of 64 full packets (93 KB, a key picture's part), handed over
    // batch after batch: the packets leave at once up to the burst and then at
    // the pacing rate, a picture of small packets as much as one of large ones,
    // and none is lost. A busy machine only makes them slower.
    const struct {
        size_t payload;
        int batches;
    } cases[] = {{1444, 4}, {400, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        UdpReceiver rx(kDest);
        RtpSession s;
        ASSERT_EQ(s.Create(VideoParams(), Transport()), RTP_OK);
        ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);
        const std::vector<uint8_t> payload(c.payload, 0x5A);
        // All entries point to the same payload buffer, which therefore has to outlive the calls.
        std::vector<RtpOutgoing> batch(RtpSession::kRtpMaxBatch,
                                       RtpOutgoing{payload.data(), payload.size(), 97,
                                                   false, 0});
        // SendPackets itself waits for the pacing, so the time spent in the calls is the time the
        // sending takes.
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < c.batches; ++b)
            ASSERT_EQ(s.SendPackets(batch.data(), batch.size()), RTP_OK);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Headers count towards the rate: 4 * 64 * 1456 = 372736 bytes in the first case and 12 *
        // 64 * 412 = 316416 in the second.
        const double bytes = double(c.batches) * batch.size() * (c.payload + kRtpHeaderSize);
        // All but the burst and the last step (which leaves without waiting, less
        // than a burst) wait for the rate.
        EXPECT_GE(seconds, (bytes - 2 * RtpUdpv4Transmitter::kPaceBurstBytes) /
                               RtpUdpv4Transmitter::kPaceBytesPerSecond);
        int got = 0;
        std::vector<uint8_t> d;
        while (rx.Recv(&d, 500))
            ++got;
        EXPECT_EQ(got, c.batches * int(batch.size()));
    }
}

// Receiver reports sent to the session's RTCP port, one a source.
void SendReceiverReports(const std::vector<uint32_t> &ssrcs)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // ASSERT macros need a function that returns void, and a failure here leaves only this
    // function, not the test that called it.
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kLocal + 1);
    to.sin_addr.s_addr = htonl(kLoopback);
    for (size_t i = 0; i < ssrcs.size(); ++i) {
        std::vector<uint8_t> c;
        // The report goes first because a compound that starts with the SDES packet is not well
        // formed. Each source gets a datagram of its own.
        RtcpAppendEmptyReceiverReport(c, ssrcs[i]);
        RtcpAppendSdesCname(c, ssrcs[i], "rx@lan", 6);
        sendto(fd, c.data(), c.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        if (i % 100 == 99)
            usleep(1000);   // the session's socket keeps up
    }
    close(fd);
}

// Asks every 10 ms, seconds * 100 times at most, and then once more. With 0 seconds it asks just
// once and does not sleep.
bool WaitUntil(const std::function<bool()> &done, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        if (done())
            return true;
        usleep(10000);
    }
    return done();
}

TEST_F(RtpSessionTest, ForgedReportsNeitherGrowTheMemberTableNorStayInIt)
{
    // Reports from a flood of made-up sources: the table stays at its bound, and
    // once they are silent they time out; a member that keeps reporting stays.
    RtpSessionParams p = VideoParams(0.2);
    p.session_bandwidth = 1e7;   // a full table still reports every fraction of a second
    RtpSession s;
    ASSERT_EQ(s.Create(p, Transport()), RTP_OK);
    ASSERT_EQ(s.AddDestination(kLoopback, kDest), RTP_OK);

    const uint32_t kPlayer = 0x504C4159;
    SendReceiverReports({kPlayer});
    // The player is in the table before the flood, so it already has its place when the table
    // fills up.
    ASSERT_TRUE(WaitUntil([&] { return s.MemberCount() == 1; }, 5));
    std::vector<uint32_t> forged;
    // Eight times as many sources as the table holds. The multiplier is odd, so different values
    // of i give different 32-bit SSRCs, and none of them is 0.
    for (uint32_t i = 1; i <= 8 * RtpSession::kRtcpMaxMembers; ++i)
        forged.push_back(i * 2654435761u);
    SendReceiverReports(forged);
    EXPECT_TRUE(WaitUntil([&] { return s.MemberCount() == RtpSession::kRtcpMaxMembers; }, 5))
        << s.MemberCount();
    EXPECT_LE(s.MemberCount(), RtpSession::kRtcpMaxMembers);

    bool alone = false;
    // At most 100 rounds of about 0.1 s. The player reports in each and so stays, while the
    // made-up sources are silent and run out. The loop ends as soon as one member is left.
    for (int k = 0; k < 100 && !alone; ++k) {
        SendReceiverReports({kPlayer});
        alone = WaitUntil([&] { return s.MemberCount() == 1; }, 0);
        usleep(100000);
    }
    EXPECT_TRUE(alone) << s.MemberCount() << " members 10 s after the flood";
}

}  // namespace
