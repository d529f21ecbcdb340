// Players that take the stream's description from the box's web server
// (http://BOX/main_stream.sdp) instead of RTSP: the whole box under the box
// simulator in a test LAN, and FFmpeg and GStreamer on two other hosts of the
// LAN, typed as their users type them, for the box's H.265 and for a box that
// encodes H.264. The description names what is sent, and the players decode it
// without an error in their logs.
#include "box_on_lan.h"
#include "capture_fields.h"
#include "owned_dir.h"
#include "run_command.h"
#include "stream_player.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using kes::test::RunCommand;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

class SdpOverHttp : public ::testing::TestWithParam<Codec> {};

TEST_P(SdpOverHttp, FfmpegAndGstreamerPlayTheBroadcastFromTheDescriptionOnTheWebServer)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    const Codec &codec = GetParam();
    const bool h264 = std::string(codec.name) == "H264";
    TestLan lan({"box", "sdpff", "sdpgst"});
    ASSERT_TRUE(lan.ok());
    BoxOnLan box(lan, 240, codec.flash);
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box.Hdmi("plug 1280x720@30"), 0);
    const std::string got = kes::test::MakeOwnedDir("sdp-http-received.");
    ASSERT_FALSE(got.empty());

    const std::string url = "http://" + lan.Addr("box") + "/main_stream.sdp";
    std::string head, sdp, describe;
    // curl as a user types it; a box that boots on a busy machine may need more
    // than one try (seen: 40 s without an answer in time while the whole suite ran,
    // with the box's port at its line rate), within two minutes.
    const double until = WallSeconds() + 120;
    auto fetch = [&](const std::vector<std::string> &options, std::string *out) {
        std::vector<std::string> argv = {"curl", "-s", "-f", "-m", "5"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(url);
        int status = lan.Run("sdpff", argv, out);
        for (; status != 0 && WallSeconds() < until; status = lan.Run("sdpff", argv, out))
            usleep(500 * 1000);
        return status;
    };
    EXPECT_EQ(fetch({"-o", "/dev/null"}, nullptr), 0);
    EXPECT_EQ(fetch({"-I"}, &head), 0);
    for (char &c : head)
        c = char(tolower(c));
    EXPECT_NE(head.find("content-type: application/sdp"), std::string::npos) << head;
    // The same document as DESCRIBE answers with (the answer's body), once the
    // parameter sets it carries stay the same for both (the source was plugged
    // in as the box booted: its stored picture's sets, then the live picture's).
    auto askDescribe = [&] {
        std::string answer;
        lan.Run("sdpff", {"sh", "-c",
                          "printf 'DESCRIBE rtsp://%s:6554/main_stream/ RTSP/1.0\\r\\n"
                          "CSeq: 2\\r\\n\\r\\n' \"$1\" | socat -t 2 - TCP:\"$1\":6554",
                          "sh", lan.Addr("box")},
                &answer);
        const size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? answer : answer.substr(body + 4);
    };
    EXPECT_TRUE(BoxOnLan::WaitFor(box.Root() + "/customer/debug_log_0.txt",
                                  "---res is 1280 X 720---", 120))
        << "no live picture";
    for (const double live = WallSeconds() + 60; WallSeconds() < live; usleep(500 * 1000)) {
        EXPECT_EQ(fetch({}, &sdp), 0);
        describe = askDescribe();
        if (sdp == describe && sdp.find(h264 ? "sprop-parameter-sets=" : "sprop-vps=") != std::string::npos)
            break;
    }
    EXPECT_EQ(sdp, describe);
    // The codec and payload type sent; the last line is an attribute, no empty line.
    EXPECT_NE(sdp.find(h264 ? "m=video 6254 RTP/AVP 96\r\n" : "m=video 6254 RTP/AVP 97\r\n"),
              std::string::npos)
        << sdp;
    EXPECT_NE(sdp.find(h264 ? "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;"
                            : "a=rtpmap:97 H265/90000\r\na=fmtp:97 profile-space=0;"),
              std::string::npos)
        << sdp;
    EXPECT_EQ(sdp.substr(sdp.size() < 20 ? 0 : sdp.size() - 20), "\r\na=control:track2\r\n");
    EXPECT_NE(sdp.find("c=IN IP4 " + lan.Broadcast() + "\r\n"), std::string::npos) << sdp;

    // Both players at once (each binds the stream's ports on its own host), a few
    // seconds of picture and sound each.
    std::vector<std::unique_ptr<Player>> players;
    for (Tool tool : {kFfmpeg, kGst})
        players.emplace_back(new Player(lan, codec, tool, kSdp, got));
    Play(players, 10);
    for (auto &p : players)
        p->Stop();
    box.Stop();

    // A player of the broadcast joins it wherever it is: what comes before its
    // first key picture (a second at most) cannot decode. The end tag the
    // broadcast keeps for the box's own receivers is an unknown NAL unit to an
    // H.264 player: said apart, as the matrix of players does.
    for (auto &p : players) {
        SCOPED_TRACE(p->Name());
        // Ten seconds at 30 pictures a second, less those before the first key
        // picture: at least seven seconds' worth.
        EXPECT_GE(p->Pictures(), 210u) << p->LogTail();
        EXPECT_GE(p->Sound(), 7 * kSoundSecond);
        const std::vector<std::string> errors = p->Errors(codec.ffDecoder, 2, {});
        EXPECT_TRUE(errors.empty()) << errors.size() << " decode errors, the first:\n"
                                    << (errors.empty() ? "" : errors[0]);
    }

    if (!HasFailure())
        kes::test::RemoveOwnedDir(got);
    else {
        printf("what the players received stays for a look: %s\n", got.c_str());
        kes::test::KeepOwnedDir(got);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SdpOverHttp, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<Codec> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
