// Players that take the stream's description from the box's web server
// (http://BOX/main_stream.sdp) instead of RTSP, whose broadcast SETUP answer they
// cannot use: the whole box under the box simulator in a test LAN, and FFmpeg and
// GStreamer on two other hosts of the LAN, typed as their users type them.
#include "box_on_lan.h"
#include "capture_fields.h"
#include "run_command.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kes::test::RunCommand;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

off_t FileSize(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The frames of each kind in FFmpeg's framecrc listing.
void CountFrames(const std::string &listing, int *video, int *audio)
{
    std::string kind[2];
    *video = *audio = 0;
    for (const std::string &line : Split(listing, '\n')) {
        int index = 0;
        char type[16] = {};
        if (sscanf(line.c_str(), "#media_type %d: %15s", &index, type) == 2 && index >= 0 &&
            index < 2)
            kind[index] = type;
        else if (!line.empty() && line[0] != '#' && (line[0] == '0' || line[0] == '1')) {
            const std::string &k = kind[line[0] - '0'];
            *video += k == "video";
            *audio += k == "audio";
        }
    }
}

TEST(SdpOverHttp, FfmpegAndGstreamerPlayTheBroadcastFromTheDescriptionOnTheWebServer)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    TestLan lan({"box", "ffmpeg", "gst"});
    ASSERT_TRUE(lan.ok());
    BoxOnLan box(lan, 240);
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box.Hdmi("plug 1280x720@30"), 0);
    char tmpl[] = "/tmp/sdp-http-received.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string got = tmpl;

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
        int status = lan.Run("ffmpeg", argv, out);
        for (; status != 0 && WallSeconds() < until; status = lan.Run("ffmpeg", argv, out))
            usleep(500 * 1000);
        return status;
    };
    EXPECT_EQ(fetch({"-o", "/dev/null"}, nullptr), 0);
    EXPECT_EQ(fetch({"-I"}, &head), 0);
    for (char &c : head)
        c = char(tolower(c));
    EXPECT_NE(head.find("content-type: application/sdp"), std::string::npos) << head;
    EXPECT_EQ(fetch({}, &sdp), 0);
    // The same document as DESCRIBE answers with (the answer's body).
    std::string answer;
    EXPECT_EQ(lan.Run("ffmpeg", {"sh", "-c",
                                 "printf 'DESCRIBE rtsp://%s:6554/main_stream/ RTSP/1.0\\r\\n"
                                 "CSeq: 2\\r\\n\\r\\n' \"$1\" | socat -t 2 - TCP:\"$1\":6554",
                                 "sh", lan.Addr("box")},
                      &answer),
              0);
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    describe = answer.substr(body + 4);
    EXPECT_EQ(sdp, describe);
    EXPECT_NE(sdp.find("c=IN IP4 " + lan.Broadcast() + "\r\n"), std::string::npos) << sdp;

    // Both players at once (each binds the stream's ports on its own host), a few
    // seconds of picture and sound each.
    std::string listing;
    std::thread ffmpeg([&] {
        lan.Run("ffmpeg", {"timeout", "40", "ffmpeg", "-v", "error", "-i", url, "-t", "6", "-f",
                       "framecrc", "-"},
                &listing);
    });
    const std::string gray = got + "/picture.gray", wav = got + "/sound.wav";
    lan.Run("gst", {"timeout", "-s", "INT", "12", "gst-launch-1.0", "-e", "souphttpsrc",
                   "location=" + url, "!", "sdpdemux", "name=d", "d.", "!", "rtph265depay", "!",
                   "h265parse", "!", "avdec_h265", "!", "videoconvert", "!", "videoscale", "!",
                   "video/x-raw,format=GRAY8,width=320,height=180", "!", "filesink",
                   "location=" + gray, "d.", "!", "rtpL16depay", "!", "audioconvert", "!",
                   "wavenc", "!", "filesink", "location=" + wav});
    ffmpeg.join();
    box.Stop();

    int video = 0, audio = 0;
    CountFrames(listing, &video, &audio);
    // Six seconds at 30 pictures a second, less those before the first key
    // picture, which cannot be decoded: at least two seconds' worth.
    EXPECT_GE(video, 60) << listing.substr(0, 2000);
    EXPECT_GT(audio, 100);
    EXPECT_GE(FileSize(gray) / (320 * 180), 60);
    EXPECT_GE(FileSize(wav), 48000 * 4 * 3);   // three seconds of stereo sound

    if (!HasFailure())
        RunCommand({"rm", "-rf", got});
}

}  // namespace
