// Both RTSP servers of a booted box as RFC 2326 clients reach them on a test LAN:
// requests split across TCP segments, sent byte by byte or pipelined get their
// own answers; the standard server's error answers; its session limit; a session
// nobody keeps alive ends and its packets stop; and a full house of interleaved
// players, one of which never reads, costs the others and the broadcast nothing.
#include "box_on_lan.h"
#include "capture_fields.h"
#include "in_netns.h"
#include "lan_capture.h"
#include "rtsp_player.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kes::test::InNetns;
using kes::test::LanCapture;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

// The standard server's session limit and time-out, as the box announces them.
constexpr int kSessions = 16;
constexpr int kTimeoutS = 30;

std::string Request(const std::string &method, const std::string &url, int cseq,
                    const std::string &headers = "")
{
    return method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers +
           "\r\n";
}

std::string Status(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

std::string Header(const std::string &answer, const std::string &name)
{
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 4;
    return answer.substr(from, answer.find("\r\n", from) - from);
}

std::string SessionId(const std::string &answer)
{
    const std::string session = Header(answer, "Session");
    return session.substr(0, session.find(';'));
}

// A UDP socket on a LAN host, where a session's RTP is sent.
class UdpPort {
public:
    UdpPort(const TestLan &lan, const std::string &host, int port)
    {
        InNetns in(lan, host);
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(uint16_t(port));
        ok_ = in.ok() && bind(fd_, reinterpret_cast<sockaddr *>(&any), sizeof(any)) == 0;
    }
    ~UdpPort() { close(fd_); }
    bool ok() const { return ok_; }
    // Datagrams that came within ms; *reports: how many of them were RTCP
    // sender reports.
    int Count(int ms, int *reports = nullptr)
    {
        int n = 0;
        uint8_t buf[2048];
        for (const double until = WallSeconds() + ms / 1000.0; WallSeconds() < until;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1 && recv(fd_, buf, sizeof(buf), 0) > 1) {
                ++n;
                if (reports != nullptr && buf[1] == 200)
                    ++*reports;
            }
        }
        return n;
    }
    // Forgets what waits in the socket.
    void Drain()
    {
        char buf[2048];
        while (recv(fd_, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
        }
    }
    // An RTCP receiver report without report blocks, as a player sends it.
    bool SendReport(const std::string &to, int port)
    {
        const uint8_t rr[8] = {0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78};
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, to.c_str(), &dest.sin_addr);
        return sendto(fd_, rr, sizeof(rr), 0, reinterpret_cast<sockaddr *>(&dest), sizeof(dest)) ==
               ssize_t(sizeof(rr));
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class RtspConformance : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box", "pl", "rx"});
        ASSERT_TRUE(lan_->ok());
        box_ = std::make_unique<BoxOnLan>(*lan_, 240);
        ASSERT_TRUE(box_->ok());
        url_ = "rtsp://" + lan_->Addr("box") + "/main_stream";
        bool up = false;
        for (int i = 0; i < 240 && !up; ++i) {
            RtspPlayer probe(*lan_, "pl", 554);
            up = probe.ok() && Status(probe.Ask(Request("OPTIONS", "*", 1), 500)) == "RTSP/1.0 200 OK";
            if (!up)
                usleep(250 * 1000);
        }
        ASSERT_TRUE(up) << "the box's standard RTSP server never answered";
    }
    std::string Log() const { return BoxOnLan::Read(box_->Root() + "/customer/debug_log_0.txt"); }

    std::unique_ptr<TestLan> lan_;
    std::unique_ptr<BoxOnLan> box_;
    std::string url_;
};

TEST_F(RtspConformance, RequestsHoweverSplitAreAnsweredWithTheirOwnSequenceNumbers)
{
    for (int port : {554, 6554}) {
        SCOPED_TRACE(port);
        const std::string options = Request("OPTIONS", url_, 11), describe =
                                                                    Request("DESCRIBE", url_, 12);
        RtspPlayer p(*lan_, "pl", port);
        ASSERT_TRUE(p.ok());
        // Two segments, the second a moment after the first.
        ASSERT_TRUE(p.Send(options.substr(0, 9)));
        usleep(100 * 1000);
        ASSERT_TRUE(p.Send(options.substr(9)));
        EXPECT_EQ(Header(p.Next(2000), "CSeq"), "11");
        // Byte by byte.
        for (char c : describe) {
            ASSERT_TRUE(p.Send(std::string(1, c)));
            usleep(2000);
        }
        const std::string described = p.Next(2000);
        EXPECT_EQ(Header(described, "CSeq"), "12");
        EXPECT_NE(described.find("m=video "), std::string::npos) << described;
        // Three at once.
        ASSERT_TRUE(p.Send(Request("OPTIONS", url_, 13) + Request("DESCRIBE", url_, 14) +
                           Request("OPTIONS", url_, 15)));
        for (const char *cseq : {"13", "14", "15"})
            EXPECT_EQ(Header(p.Next(2000), "CSeq"), cseq);
    }
}

TEST_F(RtspConformance, ErrorsLimitAndTimeOutOfTheStandardServer)
{
    RtspPlayer p(*lan_, "pl", 554);
    ASSERT_TRUE(p.ok());
    const struct {
        std::string request, status;
    } errors[] = {
        {Request("DESCRIBE", "rtsp://" + lan_->Addr("box") + "/other", 2), "RTSP/1.0 404 Not Found"},
        {Request("SETUP", url_ + "/track9", 3, "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n"),
         "RTSP/1.0 404 Not Found"},
        {Request("SETUP", url_ + "/track2", 4), "RTSP/1.0 461 Unsupported Transport"},
        {Request("SETUP", url_ + "/track2", 5, "Transport: RTP/AVP;multicast\r\n"),
         "RTSP/1.0 461 Unsupported Transport"},
        {Request("SETUP", url_, 6, "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n"),
         "RTSP/1.0 459 Aggregate Operation Not Allowed"},
        {Request("PLAY", url_, 7, "Session: 12345678\r\n"), "RTSP/1.0 454 Session Not Found"},
        {Request("RECORD", url_, 8), "RTSP/1.0 501 Not Implemented"},
    };
    for (const auto &e : errors)
        EXPECT_EQ(Status(p.Ask(e.request, 2000)), e.status) << e.request;

    // The session limit: each SETUP without a session opens one.
    std::vector<std::string> ids;
    for (int i = 0; i < kSessions; ++i) {
        const std::string answer =
            p.Ask(Request("SETUP", url_ + "/track1", 100 + i,
                          "Transport: RTP/AVP;unicast;client_port=" + std::to_string(7000 + 2 * i) +
                              "-" + std::to_string(7001 + 2 * i) + "\r\n"),
                  2000);
        EXPECT_EQ(Status(answer), "RTSP/1.0 200 OK") << answer;
        ids.push_back(SessionId(answer));
    }
    EXPECT_EQ(Status(p.Ask(Request("SETUP", url_ + "/track1", 200,
                                   "Transport: RTP/AVP;unicast;client_port=7100-7101\r\n"),
                           2000)),
              "RTSP/1.0 453 Not Enough Bandwidth");
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Status(p.Ask(Request("TEARDOWN", url_, 300 + int(i), "Session: " + ids[i] + "\r\n"),
                               2000)),
                  "RTSP/1.0 200 OK");

    // A session that plays and is never kept alive: its packets stop at its
    // time-out, and it is gone. Beside it one kept alive by its player's RTCP
    // reports alone, which gets the box's sender reports and outlives it.
    UdpPort rtp(*lan_, "pl", 7200), keptRtp(*lan_, "pl", 7202), keptRtcp(*lan_, "pl", 7203);
    ASSERT_TRUE(rtp.ok() && keptRtp.ok() && keptRtcp.ok());
    const std::string keptSetup =
        p.Ask(Request("SETUP", url_ + "/track2", 390,
                      "Transport: RTP/AVP;unicast;client_port=7202-7203\r\n"),
              2000);
    ASSERT_EQ(Status(keptSetup), "RTSP/1.0 200 OK") << keptSetup;
    const std::string kept = SessionId(keptSetup);
    const std::string transport = Header(keptSetup, "Transport");
    const size_t server = transport.find("server_port=");
    ASSERT_NE(server, std::string::npos) << transport;
    const int serverRtcp = atoi(transport.c_str() + server + 12) + 1;
    EXPECT_EQ(Status(p.Ask(Request("PLAY", url_, 391, "Session: " + kept + "\r\n"), 2000)),
              "RTSP/1.0 200 OK");
    // A track that plays cannot be set up again.
    EXPECT_EQ(Status(p.Ask(Request("SETUP", url_ + "/track2", 392,
                                   "Transport: RTP/AVP;unicast;client_port=7202-7203\r\n"
                                   "Session: " + kept + "\r\n"),
                           2000)),
              "RTSP/1.0 455 Method Not Valid in This State");
    const std::string setup =
        p.Ask(Request("SETUP", url_ + "/track2", 400,
                      "Transport: RTP/AVP;unicast;client_port=7200-7201\r\n"),
              2000);
    ASSERT_EQ(Status(setup), "RTSP/1.0 200 OK") << setup;
    EXPECT_NE(Header(setup, "Session").find(";timeout=" + std::to_string(kTimeoutS)),
              std::string::npos);
    const std::string id = SessionId(setup);
    const std::string play = p.Ask(Request("PLAY", url_, 401, "Session: " + id + "\r\n"), 2000);
    ASSERT_EQ(Status(play), "RTSP/1.0 200 OK") << play;
    EXPECT_NE(Header(play, "RTP-Info").find("/main_stream/track2;seq="), std::string::npos) << play;
    const double played = WallSeconds();
    EXPECT_GT(rtp.Count(3000), 30) << "the session's picture did not come";
    // Past the time-out, with its slack for a busy machine; the other player
    // reports every five seconds, as RFC 3550 players do.
    int senderReports = 0;
    while (WallSeconds() < played + kTimeoutS + 3) {
        rtp.Drain();
        keptRtp.Drain();
        keptRtcp.SendReport(lan_->Addr("box"), serverRtcp);
        keptRtcp.Count(4500, &senderReports);
    }
    rtp.Drain();
    keptRtp.Drain();
    EXPECT_EQ(rtp.Count(2000), 0) << "packets still came after the time-out";
    EXPECT_EQ(Status(p.Ask(Request("GET_PARAMETER", url_, 402, "Session: " + id + "\r\n"), 2000)),
              "RTSP/1.0 454 Session Not Found");
    EXPECT_NE(Log().find("rtsp session " + id + " ended: timed out"), std::string::npos);
    EXPECT_GT(keptRtp.Count(2000), 30) << "the session its reports kept alive stopped";
    EXPECT_GE(senderReports, 5) << "sender reports to the session's RTCP port";
    EXPECT_EQ(Status(p.Ask(Request("TEARDOWN", url_, 403, "Session: " + kept + "\r\n"), 2000)),
              "RTSP/1.0 200 OK");
}

// One interleaved player: its session set up on both tracks and played, its
// pictures counted by the RTP marker and its packets checked for gaps.
struct Interleaved {
    std::unique_ptr<RtspPlayer> conn;
    int pictures = 0, gaps = 0;
    int lastSeq = -1;
};

TEST_F(RtspConformance, AFullHouseOfInterleavedPlayersOneNotReadingCostsTheOthersNothing)
{
    std::vector<Interleaved> players(kSessions);
    for (size_t i = 0; i < players.size(); ++i) {
        Interleaved &pl = players[i];
        // The last one reads nothing once it plays, through a small window.
        pl.conn = std::make_unique<RtspPlayer>(*lan_, "pl", 554, i + 1 == players.size() ? 4096 : 0);
        ASSERT_TRUE(pl.conn->ok());
        std::string session;
        for (int t = 0; t < 2; ++t) {
            const std::string answer = pl.conn->Ask(
                Request("SETUP", url_ + (t == 0 ? "/track1" : "/track2"), 2 + t,
                        "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * t) + "-" +
                            std::to_string(2 * t + 1) + "\r\n" +
                            (session.empty() ? "" : "Session: " + session + "\r\n")),
                3000);
            ASSERT_EQ(Status(answer), "RTSP/1.0 200 OK") << answer;
            session = SessionId(answer);
        }
        ASSERT_EQ(Status(pl.conn->Ask(Request("PLAY", url_, 4, "Session: " + session + "\r\n"), 3000)),
                  "RTSP/1.0 200 OK");
    }
    LanCapture capture(*lan_, "rx", "udp dst port 6254");
    ASSERT_TRUE(capture.Start()) << capture.Log();
    // The readers, all at once on threads of their own, for fifteen seconds.
    std::vector<std::thread> readers;
    const double until = WallSeconds() + 15;
    for (size_t i = 0; i + 1 < players.size(); ++i)
        readers.emplace_back([&players, i, until] {
            Interleaved &pl = players[i];
            while (WallSeconds() < until && pl.conn->Fill(200))
                pl.conn->TakeFrames([&pl](uint8_t channel, const uint8_t *rtp, size_t len) {
                    if (channel != 2 || len < 12)
                        return;
                    const int seq = rtp[2] << 8 | rtp[3];
                    if (pl.lastSeq >= 0 && seq != ((pl.lastSeq + 1) & 0xFFFF))
                        pl.gaps++;
                    pl.lastSeq = seq;
                    pl.pictures += (rtp[1] & 0x80) != 0;
                });
        });
    for (std::thread &t : readers)
        t.join();
    std::string fields;
    EXPECT_EQ(capture.Finish({"-d", "udp.port==6254,rtp", "-T", "fields", "-e", "rtp.timestamp"},
                             &fields),
              0);
    std::set<std::string> broadcast;
    for (const std::string &line : Split(fields, '\n'))
        if (!line.empty())
            broadcast.insert(line);
    // Fifteen seconds of pictures, less what a busy machine lets slip at the
    // ends of the window; the broadcast's count is measured over the same time.
    EXPECT_GE(broadcast.size(), 15u * 30 * 8 / 10) << "the broadcast lost pictures";
    for (size_t i = 0; i + 1 < players.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(players[i].gaps, 0) << "packets missing in an interleaved session";
        EXPECT_GE(players[i].pictures + 60, int(broadcast.size()))
            << "pictures against the broadcast's over the same time";
    }
    EXPECT_NE(Log().find("closed: output not taken: the player does not read"), std::string::npos)
        << "the player that does not read was not dropped";
}

}  // namespace
