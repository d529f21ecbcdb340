// Every standard player the box's users have, each way it can reach the stream:
// FFmpeg, GStreamer and mpv (Debian's) on rtsp://BOX/main_stream over UDP and
// over TCP, and on http://BOX/main_stream.sdp, all at once on one box, through
// a plug, a resize and an unplug of the HDMI source; for the box's H.265 and
// for a box that encodes H.264. Each must decode picture and sound, its first
// picture soon after it starts, and its own log must show no decode error.
#include "box_on_lan.h"
#include "capture_fields.h"
#include "h264_box.h"
#include "lan_capture.h"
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

// The decoded pictures, scaled down to a size that only counts them.
constexpr int kWidth = 64, kHeight = 36;
constexpr off_t kPicture = kWidth * kHeight;
// A second of 48 kHz stereo 16-bit sound.
constexpr off_t kSoundSecond = 48000 * 4;

struct Codec {
    const char *name;
    const char *gstDecode;  // GStreamer's depayloader, parser and decoder
    const char *ffDecoder;  // FFmpeg's decoder, as its messages name it
    BoxOnLan::Flash flash;
};

const Codec kCodecs[] = {
    {"H265", "rtph265depay ! h265parse ! avdec_h265", "hevc", {}},
    {"H264", "rtph264depay ! h264parse ! avdec_h264", "h264", H264Box},
};

void PrintTo(const Codec &codec, std::ostream *out)
{
    *out << codec.name;
}

enum Tool { kFfmpeg, kGst, kMpv };
enum Way { kUdp, kTcp, kSdp };
const char *const kToolName[] = {"ff", "gst", "mpv"};
const char *const kWayName[] = {"rtsp-udp", "rtsp-tcp", "sdp"};

off_t FileSize(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A change of the HDMI source: from when it was asked to when the box took it.
struct Switch {
    double from, to;
};

// One player as its users type it, its pictures scaled to gray into a file and
// its sound into another (only to count them), its messages into a log.
class Player {
public:
    Player(const TestLan &lan, const Codec &codec, Tool tool, Way way, const std::string &dir)
        : tool_(tool), way_(way)
    {
        name_ = std::string(kToolName[tool]) + "-" + kWayName[way];
        // Players of the description bind the broadcast's ports: a host each.
        host_ = way == kSdp ? std::string("sdp") + kToolName[tool] : "players";
        pics_ = dir + "/" + name_ + ".gray";
        sound_ = dir + "/" + name_ + ".pcm";
        log_ = dir + "/" + name_ + ".log";
        const std::string box = lan.Addr("box");
        const std::string url = way == kSdp ? "http://" + box + "/main_stream.sdp"
                                            : "rtsp://" + box + "/main_stream";
        const std::string scale = "scale=" + std::to_string(kWidth) + ":" +
                                  std::to_string(kHeight) + ",format=gray";
        std::string command;
        switch (tool) {
        case kFfmpeg:
            // FFmpeg's messages carry no time: each is stamped with the wall
            // clock as it comes.
            command = "ffmpeg -nostdin -nostats -loglevel level+warning " +
                      std::string(way == kUdp ? "-rtsp_transport udp "
                                  : way == kTcp ? "-rtsp_transport tcp "
                                                : "") +
                      "-i " + url + " -map 0:v -vf " + scale +
                      " -fps_mode passthrough -enc_time_base:v -1 -flush_packets 1 -f rawvideo -y " +
                      pics_ +
                      " -map 0:a -f s16le -y " + sound_ +
                      " 2>&1 | while IFS= read -r line; do echo \"$(date +%s.%N) $line\"; done >" +
                      log_;
            break;
        case kGst: {
            const std::string source =
                way == kSdp ? "souphttpsrc location=" + url + " ! sdpdemux name=s"
                            : "rtspsrc location=" + url + " protocols=" +
                                  (way == kUdp ? "udp" : "tcp") + " name=s";
            command = "GST_DEBUG=2 exec gst-launch-1.0 -e -v " + source + " s. ! queue ! " +
                      codec.gstDecode +
                      " ! videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=" +
                      std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
                      " ! filesink sync=false buffer-mode=unbuffered location=" + pics_ +
                      " s. ! queue ! rtpL16depay ! audioconvert ! audio/x-raw,format=S16LE ! "
                      "filesink sync=false location=" + sound_ + " >" + log_ + " 2>&1";
            break;
        }
        case kMpv:
            command = "exec mpv --no-config --vo=null --ao=pcm --ao-pcm-waveheader=no "
                      "--ao-pcm-file=" + sound_ + " --log-file=" + log_ +
                      (way == kUdp ? " --rtsp-transport=udp"
                       : way == kTcp ? " --rtsp-transport=tcp"
                                     : "") +
                      " '--term-status-msg=frames ${estimated-frame-number} dropped "
                      "${decoder-frame-drop-count}' " + url + " >" + pics_ + ".status 2>&1";
            break;
        }
        started_ = WallSeconds();
        pid_ = lan.Spawn(host_, {"timeout", "-s", "INT", "240", "sh", "-c", command});
    }
    ~Player() { Stop(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string &Name() const { return name_; }
    const std::string &Host() const { return host_; }

    // Notes the time of the first picture; call often while it plays.
    void Poll()
    {
        if (firstPicture_ < 0 && Pictures() > 0)
            firstPicture_ = WallSeconds() - started_;
    }
    // Seconds from its start to its first decoded picture, -1 for none yet. mpv
    // decodes to no output: its log says when its first picture opened the output.
    double FirstPicture() const
    {
        if (tool_ != kMpv)
            return firstPicture_;
        for (const std::string &line : Split(BoxOnLan::Read(log_), '\n')) {
            double at = 0;
            if (line.find("VO: [null]") != std::string::npos && sscanf(line.c_str(), "[%lf]", &at) == 1)
                return at;
        }
        return -1;
    }
    // Its decoded pictures so far.
    size_t Pictures() const
    {
        if (tool_ != kMpv)
            return size_t(FileSize(pics_) / kPicture);
        return size_t(LastStatus("frames "));
    }
    // Pictures its decoder gave up (mpv's count; the others' decoders say so in
    // their logs).
    size_t Dropped() const { return tool_ == kMpv ? size_t(LastStatus("dropped ")) : 0; }
    off_t Sound() const { return FileSize(sound_); }

    // Ctrl-C, as its user ends it, and its end.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
            usleep(50 * 1000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // The decoding errors of its own log: those its decoder, depayloader or RTP
    // reader reported, each with its time since the player's start. A player of
    // the broadcast joins it wherever it is, and what comes before its first key
    // picture cannot decode: its messages of the first join seconds are not
    // counted. switches: the wall times of the source's changes.
    std::vector<std::string> Errors(const std::string &decoder, double join,
                                    const std::vector<Switch> &switches) const
    {
        std::vector<std::string> errors;
        const std::string log = BoxOnLan::Read(log_);
        for (const std::string &line : Split(log, '\n')) {
            double at = 0;
            bool error = false;
            switch (tool_) {
            case kFfmpeg:
                at = atof(line.c_str()) - started_;
                error = line.find("[error]") != std::string::npos ||
                        line.find("[fatal]") != std::string::npos ||
                        (line.find("[warning]") != std::string::npos &&
                         (line.find("[" + decoder + " @") != std::string::npos ||
                          line.find("missed") != std::string::npos));
                break;
            case kGst: {
                int h = 0, m = 0;
                double s = 0;
                if (sscanf(line.c_str(), "%d:%d:%lf", &h, &m, &s) == 3)
                    at = h * 3600 + m * 60 + s;
                // Errors of any element; warnings of those that carry the
                // stream (GStreamer's others speak of caps and clocks).
                const char *carriers[] = {"depay", "parse", "libav", "videodecoder",
                                          "audiodecoder", "jitterbuffer"};
                bool carrier = false;
                for (const char *c : carriers)
                    carrier = carrier || line.find(c) != std::string::npos;
                error = line.find("ERROR") != std::string::npos ||
                        (line.find("WARN") != std::string::npos && carrier);
                break;
            }
            case kMpv:
                sscanf(line.c_str(), "[%lf]", &at);
                error = line.find("][e][") != std::string::npos ||
                        (line.find("][w][ffmpeg") != std::string::npos);
                break;
            }
            // What a change of source may bring to a player of the broadcast
            // until three seconds after the box took it (the broadcast's own
            // timestamps there, the box's receivers' concern, tested with them),
            // and the end tag the broadcast keeps for the box's own receivers,
            // which an H.264 player of the broadcast names an unknown NAL unit.
            // Said apart, not counted.
            bool atSwitch = false;
            for (const Switch &w : switches)
                atSwitch = atSwitch || (started_ + at >= w.from - 0.5 && started_ + at <= w.to + 3);
            const bool endTag = line.find("Undefined type (30)") != std::string::npos ||
                                line.find("Undefined packet type") != std::string::npos;
            // Complaints about the order of timestamps (GStreamer's decoder,
            // FFmpeg's muxer) come now and then on a busy machine from the
            // broadcast as from the sessions, where a player stamps pictures
            // that came late by their arrival: said apart, not counted as
            // decode errors.
            const bool timing = line.find("decreasing timestamp") != std::string::npos ||
                                line.find("non monotonically increasing dts") != std::string::npos;
            if (error && timing && at >= join) {
                timing_++;
                continue;
            }
            const bool excused = way_ == kSdp && (atSwitch || endTag);
            if (error && excused)
                excused_++;
            else if (error && at >= join)
                errors.push_back(line);
        }
        return errors;
    }
    // The messages at changes of source that Errors did not count.
    size_t Excused() const { return excused_; }
    // The complaints about the order of timestamps that Errors did not count.
    size_t Timing() const { return timing_; }
    std::string LogTail() const
    {
        const std::string log = BoxOnLan::Read(log_);
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }

private:
    double LastStatus(const char *word) const
    {
        const std::string status = BoxOnLan::Read(pics_ + ".status");
        const size_t at = status.rfind(word);
        return at == std::string::npos ? 0 : atof(status.c_str() + at + strlen(word));
    }

    Tool tool_;
    Way way_;
    std::string name_, host_, pics_, sound_, log_;
    double started_ = 0, firstPicture_ = -1;
    mutable size_t excused_ = 0, timing_ = 0;
    int pid_ = -1;
};

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waits up to the given seconds until the file holds what is asked more than
// `had` times, polling the players meanwhile.
bool WaitFor(const std::string &path, const std::string &what, double seconds,
             std::vector<std::unique_ptr<Player>> &players, size_t had = 0)
{
    for (const double until = WallSeconds() + seconds; WallSeconds() < until; usleep(50 * 1000)) {
        for (auto &p : players)
            p->Poll();
        if (Count(BoxOnLan::Read(path), what) > had)
            return true;
    }
    return false;
}

void Play(std::vector<std::unique_ptr<Player>> &players, double seconds)
{
    WaitFor("/dev/null", "never", seconds, players);
}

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
