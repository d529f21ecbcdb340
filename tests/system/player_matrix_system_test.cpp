// Every standard player the box's users have, each way it can reach the stream:
// FFmpeg, GStreamer and mpv (Debian's) on rtsp://BOX/main_stream over UDP and
// over TCP, and on http://BOX/main_stream.sdp, all at once on one box, through
// a plug, a resize and an unplug of the HDMI source; for the box's H.265 and
// for a box that encodes H.264. Each must decode picture and sound, its first
// picture soon after it starts, and its own log must show no decode error.
#include "box_on_lan.h"
#include "capture_fields.h"
#include "lan_capture.h"
#include "stream_player.h"
#include "run_command.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using kes::test::LanCapture;
using kes::test::RunCommand;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

// When the same tool's player of the broadcast had its first picture.
double Reference(const std::vector<std::unique_ptr<Player>> &players, const Player &p)
{
    for (const auto &q : players)
        if (q->Host().rfind("sdp", 0) == 0 && q->Name().substr(0, q->Name().find('-')) ==
                                                   p.Name().substr(0, p.Name().find('-')))
            return q->FirstPicture();
    return 0;
}

class PlayerMatrix : public ::testing::TestWithParam<Codec> {};

TEST_P(PlayerMatrix, EveryPlayerEveryWayDecodesPictureAndSoundWithoutError)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    const Codec &codec = GetParam();
    TestLan lan({"box", "players", "sdpff", "sdpgst", "sdpmpv"});
    ASSERT_TRUE(lan.ok());
    char tmpl[] = "/tmp/player-matrix.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The box as it ships: linkagent's default arguments.
    BoxOnLan box(lan, 240, codec.flash);
    ASSERT_TRUE(box.ok());
    const std::string debugLog = box.Root() + "/customer/debug_log_0.txt";
    // The box streams its stored picture once its web server and both RTSP
    // servers are up.
    const std::string box_ = lan.Addr("box");
    bool up = false;
    for (const double until = WallSeconds() + 120; !up && WallSeconds() < until; usleep(500 * 1000))
        up = lan.Run("players", {"curl", "-s", "-f", "-m", "2", "-o", "/dev/null",
                                 "http://" + box_ + "/main_stream.sdp"}) == 0 &&
             lan.Run("players", {"sh", "-c", "printf 'OPTIONS * RTSP/1.0\\r\\nCSeq: 1\\r\\n\\r\\n' | "
                                             "socat -t 2 - TCP:" + box_ + ":554 | grep -q 200"}) == 0;
    ASSERT_TRUE(up) << "the box's web server or RTSP port did not come up";

    // What the box broadcast meanwhile, to measure the players by.
    LanCapture capture(lan, "sdpff", "udp dst port 6254");
    ASSERT_TRUE(capture.Start()) << capture.Log();
    std::vector<std::unique_ptr<Player>> players;
    const double begun = WallSeconds();
    for (Tool tool : {kFfmpeg, kGst, kMpv})
        for (Way way : {kUdp, kTcp, kSdp}) {
            players.emplace_back(new Player(lan, codec, tool, way, dir));
            ASSERT_TRUE(players.back()->ok()) << players.back()->Name();
        }
    Play(players, 4);
    std::vector<Switch> switches;
    switches.push_back({WallSeconds(), 0});
    EXPECT_EQ(box.Hdmi("plug 1280x720@30"), 0);
    EXPECT_TRUE(WaitFor(debugLog, "---res is 1280 X 720---", 60, players)) << "no live picture";
    switches.back().to = WallSeconds();
    Play(players, 8);
    switches.push_back({WallSeconds(), 0});
    EXPECT_EQ(box.Hdmi("plug 1920x1080@30"), 0);
    EXPECT_TRUE(WaitFor(debugLog, "1920 X 1080---", 60, players)) << "the box did not take the new size";
    switches.back().to = WallSeconds();
    Play(players, 8);
    // The box's monitor sees the source go within a second (its console, which
    // says so, is written out only at its end).
    switches.push_back({WallSeconds(), WallSeconds() + 1});
    EXPECT_EQ(box.Hdmi("unplug"), 0);
    Play(players, 5);
    for (auto &p : players)
        p->Stop();
    std::string fields;
    EXPECT_EQ(capture.Finish({"-d", "udp.port==6254,rtp", "-T", "fields", "-e", "rtp.timestamp",
                              "-e", "frame.time_epoch"},
                             &fields),
              0)
        << capture.Log();
    WriteFile(dir + "/sent.txt", fields);   // for a look when the test fails
    std::set<std::string> sent;
    for (const std::string &line : Split(fields, '\n'))
        if (!line.empty())
            sent.insert(line.substr(0, line.find('\t')));
    const std::string boots = box.Read(box.Root() + "/console/boxsim.log");
    box.Stop();
    EXPECT_EQ(boots.find(" reboot "), std::string::npos) << "the box rebooted during the run";
    EXPECT_NE(box.Read(box.Root() + "/console/mediacast.log").find("---last is singnal is venc---"),
              std::string::npos)
        << "the box did not see the unplug";
    for (const Switch &w : switches)
        printf("source changed between %.1f s and %.1f s of the run\n", w.from - begun, w.to - begun);
    EXPECT_GE(sent.size(), 600u) << "the box sent too little to judge";

    // A player joins at a key picture (RTSP) or wherever the broadcast is (SDP);
    // either way it is to lose no more than its first two seconds.
    const double join = 3;
    for (auto &p : players) {
        SCOPED_TRACE(p->Name());
        const double first = p->FirstPicture();
        EXPECT_GE(first, 0) << "no picture\n" << p->LogTail();
        // Within two seconds of its start, or, on a machine too busy for any
        // player to start that fast, within a key picture's interval (a
        // second) of the same player of the broadcast, which needs no set-up.
        EXPECT_LE(first, std::max(2.0, Reference(players, *p) + 1)) << "the first picture came late";
        // The capture began before the players and ends a second after them.
        EXPECT_GE(double(p->Pictures()) + 30 * (std::max(first, 0.0) + 2), double(sent.size()))
            << "pictures decoded against those sent";
        EXPECT_LE(p->Pictures(), sent.size() + 5);
        EXPECT_EQ(p->Dropped(), 0u);
        EXPECT_GE(p->Sound(), 20 * kSoundSecond) << "sound";
        const std::vector<std::string> errors =
            p->Errors(codec.ffDecoder, p->Host().rfind("sdp", 0) == 0 ? join : 0, switches);
        if (p->Excused() > 0 || p->Timing() > 0)
            printf("%s: %zu messages at changes of source or of the end tag, %zu about the order "
                   "of timestamps, not counted\n",
                   p->Name().c_str(), p->Excused(), p->Timing());
        EXPECT_TRUE(errors.empty()) << errors.size() << " decode errors, the first:\n"
                                    << (errors.empty() ? "" : errors[0]);
    }
    if (!HasFailure())
        RunCommand({"rm", "-rf", dir});
    else
        printf("the players' files stay for a look: %s\n", dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayerMatrix, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<Codec> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
