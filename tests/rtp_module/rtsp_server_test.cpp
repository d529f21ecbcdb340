// The RTSP server under the players of the field: many coming and going without
// TEARDOWN, all at once, one host holding every place, one that never reads, and
// a client table left by an earlier run of the program; the players of both
// servers (the box's own and the standard one on 554) listed in it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "own_namespace.h"
#include "rtp_state.h"
#include "rtsp_client.h"

namespace {

using Clock = std::chrono::steady_clock;
typedef std::vector<std::unique_ptr<RtspClient>> Players;

const std::string kOptions = "OPTIONS rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\nCSeq: 2\r\n\r\n";
const std::string kDescribe =
    "DESCRIBE rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\nCSeq: 3\r\n\r\n";

template <typename Body>
void InBox(Body body)
{
    InOwnNamespaces(CLONE_NEWNET | CLONE_NEWIPC, [&] {
        ASSERT_TRUE(MakeEth0());
        body();
    });
}

Players Connect(int count, const char *from)
{
    Players players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<RtspClient>(from));
    return players;
}

// Asks every player at once; the number of answers that came, each within the
// time left of timeoutMs.
int AskAll(Players &players, const std::string &request, const char *answerHas, int timeoutMs)
{
    for (auto &p : players)
        p->Send(request);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int answered = 0;
    for (auto &p : players) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                           .count());
        if (p->Receive(left > 0 ? left : 0).find(answerHas) != std::string::npos)
            ++answered;
    }
    return answered;
}

TEST(RtspServerTest, PlayersLeavingWithoutTeardownGiveTheirPlacesBack)
{
    InBox([] {
        RtpPipeline pipe(0, 0);  // KEEP_AlIVE 0, as the box ships
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        // More players than the table has places, 30 at a time.
        int answered = 0;
        for (int round = 0; round < 12; ++round) {
            Players players = Connect(30, "127.0.0.2");
            answered += AskAll(players, kDescribe, "Content-Type: application/sdp", 3000);
        }
        EXPECT_EQ(answered, 360);
        EXPECT_TRUE(Eventually([&] { return table->count == 0; })) << int(table->count);
        SegmentDetach(table);
    });
}

TEST(RtspServerTest, PlayersConnectingAtOnceAreAllAnsweredAtOnce)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        Players players = Connect(200, "127.0.0.2");
        // A pass of 20 ms a connection would take four seconds.
        EXPECT_EQ(AskAll(players, kOptions, "Public: OPTIONS", 2000), 200);
    });
}

TEST(RtspServerTest, OneHostHoldingEveryPlaceLocksNobodyOut)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        RtspClient early("127.0.0.3");
        ASSERT_NE(early.Ask(kOptions).find("Public: "), std::string::npos);
        // 300 connections from one host, held open: more than the table holds.
        Players hoard = Connect(300, "127.0.0.2");
        usleep(300 * 1000);

        RtspClient late("127.0.0.4");
        const Clock::time_point asked = Clock::now();
        EXPECT_NE(late.Ask(kOptions, 1000).find("Public: "), std::string::npos);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        // The host that held one connection keeps it; the hoarder gave up places.
        EXPECT_NE(early.Ask(kOptions).find("Public: "), std::string::npos);
        EXPECT_NE(late.Ask(kOptions).find("Public: "), std::string::npos);
    });
}

// A newcomer to a full table takes the place of the hoarding host's connection
// that has gone longest without a request, not of one in use.
TEST(RtspServerTest, AFullTableGivesUpTheHoardersStalestConnection)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        Players hoard = Connect(kRtspMaxConnections, "127.0.0.2");
        // All but the first ask something after it came; then the second again.
        usleep(50 * 1000);
        for (size_t i = 1; i < hoard.size(); ++i)
            ASSERT_NE(hoard[i]->Ask(kOptions, 2000).find("Public: "), std::string::npos) << i;
        usleep(50 * 1000);
        ASSERT_NE(hoard[1]->Ask(kOptions).find("Public: "), std::string::npos);

        RtspClient newcomer("127.0.0.3");
        EXPECT_NE(newcomer.Ask(kOptions, 2000).find("Public: "), std::string::npos);
        EXPECT_TRUE(hoard[0]->ClosedByBox(2000)) << "the stalest connection was kept";
        EXPECT_NE(hoard[1]->Ask(kOptions).find("Public: "), std::string::npos)
            << "the connection used last was given up";
        for (size_t i = 2; i < hoard.size(); ++i)
            EXPECT_FALSE(hoard[i]->ClosedByBox(0)) << i;
    });
}

TEST(RtspServerTest, APlayerThatNeverReadsHoldsUpNobody)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        // It asks and asks and reads nothing, through a small receive window.
        RtspClient stuck("127.0.0.2", 2048);
        ASSERT_TRUE(stuck.ok());
        std::atomic<bool> dropped{false}, stop{false};
        std::thread asker([&] {
            std::string burst;
            for (int i = 0; i < 30; ++i)
                burst += kDescribe;
            while (!stop) {
                if (send(stuck.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN) {
                    dropped = true;
                    return;
                }
                usleep(1000);
            }
        });
        RtspClient other("127.0.0.3");
        int late = 0;
        for (int i = 0; i < 20 && !dropped; ++i) {
            const Clock::time_point asked = Clock::now();
            if (other.Ask(kOptions, 2000).find("Public: ") == std::string::npos ||
                Clock::now() - asked > std::chrono::milliseconds(500))
                ++late;
            usleep(100 * 1000);
        }
        EXPECT_EQ(late, 0);
        // Its answers could not drain: the box let it go.
        EXPECT_TRUE(Eventually([&] { return dropped.load(); }, 10000));
        stop = true;
        asker.join();
        stuck.Close();
        EXPECT_NE(other.Ask(kOptions).find("Public: "), std::string::npos);
    });
}

TEST(RtspServerTest, PlayersOfTheStandardServerAreListedBesideTheOwnServersUntilTheyGo)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        RtspClient own("127.0.0.2");
        ASSERT_TRUE(Eventually([&] { return table->count == 1; }));
        RtspClient standard("127.0.0.3", 0, 554);
        RtspClient again("127.0.0.3", 0, 554);
        ASSERT_TRUE(standard.ok() && again.ok());
        // Listed from the connection on, before any request.
        ASSERT_TRUE(Eventually([&] { return table->count == 3; })) << int(table->count);
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.2"), Address("127.0.0.3"),
                                                        Address("127.0.0.3")}));
        EXPECT_NE(standard.Ask("OPTIONS rtsp://10.9.8.7/main_stream RTSP/1.0\r\nCSeq: 2\r\n\r\n")
                      .find("CSeq: 2"),
                  std::string::npos);
        // Each connection takes its own entry with it, whichever server it was on.
        standard.Close();
        ASSERT_TRUE(Eventually([&] { return table->count == 2; })) << int(table->count);
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.2"), Address("127.0.0.3")}));
        own.Close();
        ASSERT_TRUE(Eventually([&] { return table->count == 1; })) << int(table->count);
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.3")}));
        pipe.Finish();
        // As with the own server's players, an entry stays when the program ends.
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.3")}));
        SegmentDetach(table);
    });
}

TEST(RtspServerTest, AfterARestartEachPlayerRemovesItsOwnAddressAndOnlyLiveOnesArePrinted)
{
    InBox([] {
        // Left by an earlier run of the program: the segment is never cleared.
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        ClientTableAppend(table, Address("10.1.1.1"));
        ClientTableAppend(table, Address("10.2.2.2"));

        testing::internal::CaptureStdout();
        std::string printed;
        {
            RtpPipeline pipe(0, 0);
            RtspClient a("127.0.0.2");
            ASSERT_TRUE(Eventually([&] { return table->count == 3; }));
            for (int i = 0; i < 3; ++i)
                EXPECT_NE(a.Ask(kOptions).find("Public: "), std::string::npos);
            RtspClient b("127.0.0.3");
            ASSERT_TRUE(Eventually([&] { return table->count == 4; }));
            EXPECT_NE(b.Ask(kOptions).find("Public: "), std::string::npos);

            EXPECT_NE(a.Ask("TEARDOWN rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\nCSeq: 9\r\n\r\n")
                          .find("CSeq: 9"),
                      std::string::npos);
            ASSERT_TRUE(Eventually([&] { return table->count == 3; }));
            EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("10.1.1.1"),
                                                            Address("10.2.2.2"),
                                                            Address("127.0.0.3")}));
            b.Close();
            ASSERT_TRUE(Eventually([&] { return table->count == 2; }));
            EXPECT_EQ(Listed(table),
                      (std::vector<uint32_t>{Address("10.1.1.1"), Address("10.2.2.2")}));
            pipe.Finish();
            printed = testing::internal::GetCapturedStdout();
        }
        // The live clients only, and only when they changed: A alone, then A and
        // B, then B after A left; none for the requests.
        size_t lines = 0;
        for (size_t at = printed.find(",tmp i="); at != std::string::npos;
             at = printed.find(",tmp i=", at + 1))
            ++lines;
        EXPECT_EQ(lines, 4u) << printed.substr(0, 4000);
        SegmentDetach(table);
    });
}

}  // namespace
