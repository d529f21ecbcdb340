// The box's RTSP server under the load of the field, on a test LAN with the whole
// box under the box simulator: players that come and go without TEARDOWN, one host
// holding more connections than the server has places, and one that asks and never
// reads. Another host's requests are answered throughout, and mediacast's
// descriptors and memory stay flat.
#include "box_on_lan.h"
#include "in_netns.h"
#include "rtsp_player.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kes::test::InNetns;
using kes::test::TestLan;
using Clock = std::chrono::steady_clock;

namespace {

using Player = RtspPlayer;

std::string Request(const TestLan &lan, const char *method)
{
    return std::string(method) + " rtsp://" + lan.Addr("box") + ":6554/main_stream/ RTSP/1.0\r\n" +
           "CSeq: 2\r\n\r\n";
}

// Open descriptors and resident kilobytes of a process.
struct Use {
    int fds = -1;
    long rssKb = -1;
};

Use UseOf(int pid)
{
    Use use;
    const std::string dir = "/proc/" + std::to_string(pid);
    DIR *fds = opendir((dir + "/fd").c_str());
    if (fds != nullptr) {
        use.fds = 0;
        while (readdir(fds) != nullptr)
            ++use.fds;
        closedir(fds);
    }
    const std::string status = BoxOnLan::Read(dir + "/status");
    const size_t at = status.find("VmRSS:");
    if (at != std::string::npos)
        use.rssKb = atol(status.c_str() + at + 6);
    return use;
}

// How long another host waits for the answer to its OPTIONS, in milliseconds
// (a large number when none came within two seconds).
long OptionsWait(Player &other, const std::string &options)
{
    const Clock::time_point asked = Clock::now();
    if (other.Ask(options, 2000).find("Public: ") == std::string::npos)
        return 100000;
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked)
                    .count());
}

TEST(RtspLoad, PlayersOfEveryKindAndNumberLeaveTheServerServingAndFlat)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    TestLan lan({"box", "crowd", "viewer"});
    ASSERT_TRUE(lan.ok());
    BoxOnLan box(lan, 300);
    ASSERT_TRUE(box.ok());
    const std::string options = Request(lan, "OPTIONS"), describe = Request(lan, "DESCRIBE");
    // The box is up when its RTSP server answers.
    bool up = false;
    for (int i = 0; i < 120 && !up; ++i) {
        Player probe(lan, "viewer");
        up = probe.ok() && probe.Ask(options, 500).find("Public: ") != std::string::npos;
        if (!up)
            usleep(250 * 1000);
    }
    ASSERT_TRUE(up) << "the box's RTSP server never answered";
    const int mediacast = box.Mediacast();
    ASSERT_GT(mediacast, 0);

    // Players that ask for the description and close without TEARDOWN, twenty
    // at a time; the first hundred settle what the program holds anyway.
    auto cycles = [&](int count) {
        std::atomic<int> answered{0};
        std::vector<std::thread> players;
        for (int t = 0; t < 20; ++t)
            players.emplace_back([&] {
                for (int i = 0; i < count / 20; ++i) {
                    Player p(lan, "crowd");
                    answered += p.Ask(describe, 3000).find("m=video ") != std::string::npos;
                }
            });
        for (std::thread &t : players)
            t.join();
        return answered.load();
    };
    EXPECT_EQ(cycles(100), 100);
    usleep(500 * 1000);
    const Use before = UseOf(mediacast);
    EXPECT_EQ(cycles(2000), 2000);

    Player viewer(lan, "viewer");
    ASSERT_TRUE(viewer.ok());
    {
        // 300 connections held open from one host: more than the server's places.
        std::vector<std::unique_ptr<Player>> hoard;
        for (int i = 0; i < 300; ++i)
            hoard.push_back(std::make_unique<Player>(lan, "crowd"));
        usleep(300 * 1000);
        EXPECT_LT(OptionsWait(viewer, options), 1000);
        Player late(lan, "viewer");
        EXPECT_LT(OptionsWait(late, options), 1000);
    }
    {
        // A player that asks and asks through a small window and reads nothing.
        Player stuck(lan, "crowd", 6554, 2048);
        ASSERT_TRUE(stuck.ok());
        std::atomic<bool> stop{false};
        std::thread asker([&] {
            std::string burst;
            for (int i = 0; i < 30; ++i)
                burst += describe;
            while (!stop &&
                   (send(stuck.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
                    errno == EAGAIN))
                usleep(1000);
        });
        long longest = 0;
        for (int i = 0; i < 20; ++i) {
            longest = std::max(longest, OptionsWait(viewer, options));
            usleep(100 * 1000);
        }
        stop = true;
        asker.join();
        EXPECT_LT(longest, 500) << "milliseconds for an answer beside a player that never reads";
    }

    // Everyone gone: what mediacast holds is back to where it was.
    Use after;
    for (int i = 0; i < 50; ++i) {
        after = UseOf(mediacast);
        if (after.fds <= before.fds + 1)
            break;
        usleep(100 * 1000);
    }
    EXPECT_LE(after.fds, before.fds + 1) << "descriptors before " << before.fds;
    EXPECT_LT(after.rssKb, before.rssKb + 4096) << "resident kilobytes before " << before.rssKb;
}

}  // namespace
