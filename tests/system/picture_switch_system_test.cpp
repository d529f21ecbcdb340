// Players on the LAN watching the box through a plug, a resize and an unplug:
// the whole box under the box simulator, its port at its line rate, GStreamer's
// default receive pipeline on one host and FFmpeg on another, typed as their
// users type them. Every picture the box sends decodes in both, and their
// decoders meet no error, for the box's H.265 and for a box that encodes H.264.
#include "annex_b.h"
#include "box_on_lan.h"
#include "h264_box.h"
#include "capture_fields.h"
#include "lan_capture.h"
#include "run_command.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using kes::test::LanCapture;
using kes::test::RunCommand;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

// The decoded pictures, scaled down to a size that only counts them.
constexpr int kWidth = 64, kHeight = 36;

struct Codec {
    const char *name;
    const char *caps;      // what a user gives udpsrc for the box's picture
    const char *decode;    // GStreamer's default depayloader, parser and decoder
    const char *media;     // the picture's lines of the description a user writes for FFmpeg
    const char *decoder;   // FFmpeg's decoder, as its messages name it
    BoxOnLan::Flash flash;
};

const Codec kCodecs[] = {
    {"H265", "encoding-name=H265,payload=97", "rtph265depay ! h265parse ! avdec_h265",
     "m=video 6254 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n", "hevc", {}},
    {"H264", "encoding-name=H264,payload=96", "rtph264depay ! h264parse ! avdec_h264",
     "m=video 6254 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n",
     "h264", H264Box},
};

void PrintTo(const Codec &codec, std::ostream *out)
{
    *out << codec.name;
}

class PictureSwitch : public ::testing::TestWithParam<Codec> {};

// The pictures that crossed the receiver's cable, told apart by their RTP
// timestamps (all packets of a picture share one; tshark's timestamp field, one
// packet a line). The marker bit would not do: a run of datagrams handed to the
// kernel at once can cross a veth cable as one and show only its first header.
size_t PicturesSent(const std::string &timestamps)
{
    std::set<std::string> pictures;
    for (const std::string &line : Split(timestamps, '\n'))
        if (!line.empty())
            pictures.insert(line);
    return pictures.size();
}

// Whether something that happened between the wall times from and to may have
// come with one of the switches: a switch at wall time w may bring errors until
// three seconds after.
bool AtASwitch(double from, double to, const std::vector<double> &switches)
{
    for (double w : switches)
        if (to >= w - 0.5 && from <= w + 3)
            return true;
    return false;
}

// GStreamer's decoder errors (its ERROR lines) that come at none of the switches:
// the log's times count from GStreamer's start, which lay between started and
// playing (wall clock). An error line without a time counts as outside.
std::vector<std::string> GstErrorsOutsideSwitches(const std::string &log, double started,
                                                  double playing,
                                                  const std::vector<double> &switches)
{
    std::vector<std::string> outside;
    for (const std::string &line : Split(log, '\n')) {
        if (line.find("ERROR") == std::string::npos)
            continue;
        int h = 0, m = 0;
        double sec = 0;
        if (sscanf(line.c_str(), "%d:%d:%lf", &h, &m, &sec) != 3 ||
            !AtASwitch(started + h * 3600 + m * 60 + sec, playing + h * 3600 + m * 60 + sec,
                       switches))
            outside.push_back(line);
    }
    return outside;
}

// FFmpeg's decoder errors (the decoder's own messages, decodes that failed, and
// packets its RTP reader found missing) that come at none of the switches: a line
// is stamped when it came, at most a second after FFmpeg met the fault on a busy
// machine.
std::vector<std::string> FfmpegErrorsOutsideSwitches(const std::vector<FfmpegPlayer::Line> &log,
                                                     const std::string &decoder,
                                                     const std::vector<double> &switches)
{
    std::vector<std::string> outside;
    for (const FfmpegPlayer::Line &line : log)
        if ((line.text.rfind("[" + decoder + " @", 0) == 0 ||
             line.text.find("Error while decoding") != std::string::npos ||
             line.text.find("RTP: missed") != std::string::npos) &&
            !AtASwitch(line.at - 1, line.at, switches))
            outside.push_back(line.text);
    return outside;
}

TEST_P(PictureSwitch, EveryPictureDecodesAcrossPlugResizeAndUnplug)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    const Codec &codec = GetParam();
    TestLan lan({"box", "rx", "ff"});
    ASSERT_TRUE(lan.ok());
    char tmpl[] = "/tmp/picture-switch.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, got = dir + "/pictures.gray", log = dir + "/gst.log";

    // The player listens before the box boots, so it sees every picture sent.
    LanCapture capture(lan, "rx", "udp dst port 6254");
    ASSERT_TRUE(capture.Start()) << capture.Log();
    const double started = WallSeconds();
    const int rx = StartGstReceiver(
        lan, "rx",
        std::string("-v udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,") +
            codec.caps + " ! " + codec.decode + " ! videoconvert ! videoscale ! video/x-raw," +
            "format=GRAY8,width=" + std::to_string(kWidth) + ",height=" +
            std::to_string(kHeight) + " ! filesink location=" + got,
        log, 240);
    const double playing = WallSeconds();
    // FFmpeg plays from a description of the broadcast a user writes for it.
    const std::string sdp = dir + "/stream.sdp";
    ASSERT_TRUE(WriteFile(sdp, "v=0\r\no=- 0 0 IN IP4 " + lan.Addr("box") + "\r\ns=box\r\nc=IN IP4 " +
                                   lan.Broadcast() + "\r\nt=0 0\r\n" + codec.media));
    FfmpegPlayer ffmpeg(lan, "ff", sdp, 6254, kWidth, kHeight, dir + "/ffmpeg.gray",
                        dir + "/ffmpeg.fifo");
    ASSERT_TRUE(ffmpeg.ok()) << ffmpeg.Log();
    // linkagent as shipped, its media checks on: a plug, a resize and an unplug
    // must not reboot the box under the players.
    BoxOnLan box(lan, 180, codec.flash);
    ASSERT_TRUE(box.ok());

    // The stored picture, the source plugged, resized and pulled out again; each
    // step waited for as long as a busy machine may take. The switches' times,
    // the stream's start among them.
    std::vector<double> switches;
    EXPECT_TRUE(BoxOnLan::WaitFor(log, "width=(int)1920, height=(int)1080", 120)) << "no stored picture";
    switches.push_back(WallSeconds());
    sleep(3);
    switches.push_back(WallSeconds());
    EXPECT_EQ(box.Hdmi("plug 1280x720@30"), 0);
    EXPECT_TRUE(BoxOnLan::WaitFor(log, "width=(int)1280, height=(int)720", 60)) << "no live picture";
    sleep(8);
    switches.push_back(WallSeconds());
    EXPECT_EQ(box.Hdmi("plug 1920x1080@30"), 0);
    EXPECT_TRUE(BoxOnLan::WaitFor(box.Root() + "/customer/debug_log_0.txt", "1920 X 1080---", 60))
        << "the box did not take the new size";
    sleep(10);
    switches.push_back(WallSeconds());
    EXPECT_EQ(box.Hdmi("unplug"), 0);
    sleep(5);
    box.Stop();

    std::string fields;
    EXPECT_EQ(capture.Finish({"-d", "udp.port==6254,rtp", "-T", "fields", "-e", "rtp.timestamp"},
                             &fields),
              0)
        << capture.Log();
    WriteFile(dir + "/sent.txt", fields);   // for a look when the test fails
    const size_t sent = PicturesSent(fields);
    const off_t picture = kWidth * kHeight;
    StopGstReceiver(rx, got, off_t(sent) * picture);
    ffmpeg.Stop(off_t(sent) * picture);
    const std::string gst = BoxOnLan::Read(log);
    WriteFile(dir + "/ffmpeg.log", ffmpeg.Log());   // for a look when the test fails
    // A socket that overflowed (RcvbufErrors) tells a loss on the player's host.
    auto udpCounters = [&](const std::string &host) {
        std::string udp;
        lan.Run(host, {"grep", "^Udp:", "/proc/net/snmp"}, &udp);
        return udp;
    };

    // A box rebooted under the test starts a stream anew, which is not what the
    // test watches; said as such rather than as lost pictures.
    const std::string boots = box.Read(box.Root() + "/console/boxsim.log");
    std::string why;
    for (const std::string &line : Split(box.Read(box.Root() + "/console/linkagent.log"), '\n'))
        if (line.find("reboot") != std::string::npos)
            why += line + "\n";
    EXPECT_EQ(boots.find(" reboot "), std::string::npos)
        << "the box rebooted during the run:\n" << boots << why;
    EXPECT_GE(sent, 300u) << "the box sent too little to judge";
    EXPECT_EQ(size_t(BoxOnLan::Read(got).size() / picture), sent)
        << "pictures GStreamer decoded against those sent; its host's UDP counters:\n"
        << udpCounters("rx");
    EXPECT_EQ(size_t(BoxOnLan::Read(dir + "/ffmpeg.gray").size() / picture), sent)
        << "pictures FFmpeg decoded against those sent; its host's UDP counters:\n"
        << udpCounters("ff");
    const std::vector<std::string> errors =
        GstErrorsOutsideSwitches(gst, started, playing, switches);
    EXPECT_TRUE(errors.empty()) << errors.size() << " decoder errors between switches, the first:\n"
                                << (errors.empty() ? "" : errors[0]);
    const std::vector<std::string> ffErrors =
        FfmpegErrorsOutsideSwitches(ffmpeg.Lines(), codec.decoder, switches);
    EXPECT_TRUE(ffErrors.empty()) << ffErrors.size()
                                  << " FFmpeg decoder errors between switches, the first:\n"
                                  << (ffErrors.empty() ? "" : ffErrors[0]);
    const size_t live = gst.find("width=(int)1280, height=(int)720");
    EXPECT_NE(live, std::string::npos);
    EXPECT_NE(gst.find("width=(int)1920, height=(int)1080", live), std::string::npos)
        << "no picture of the new size after the resize";
    EXPECT_NE(box.Read(box.Root() + "/console/mediacast.log").find("---last is singnal is venc---"),
              std::string::npos)
        << "the box did not see the unplug";

    if (!HasFailure())
        RunCommand({"rm", "-rf", dir});
}

INSTANTIATE_TEST_SUITE_P(Codecs, PictureSwitch, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<Codec> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
