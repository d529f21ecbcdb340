// What ffprobe and ffmpeg make of the simulated encoders' streams: size, frame
// count and rate as set, frame numbers in order, key frames decodable on their
// own, and the bit rate held over ten seconds.
#include "owned_dir.h"
#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "run_command.h"
#include "venc_feed.h"

namespace {

using kes::test::RunCommand;

class TempDir {
public:
    TempDir() {
        path_ = kes::test::MakeOwnedDir("venc_peer_");
    }
    ~TempDir() {
        if (!path_.empty())
            kes::test::RemoveOwnedDir(path_);
    }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// key=value lines of ffprobe's "default=noprint_wrappers=1" output.
std::map<std::string, std::string> Probe(const std::vector<std::string> &input) {
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=size",
                             "-of", "default=noprint_wrappers=1"});
    std::string out;
    std::map<std::string, std::string> fields;
    if (RunCommand(args, &out) != 0)
        return fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::vector<std::string> InputArgs(MI_VENC_ModType_e codec, const std::string &file) {
    if (codec == MI_VENC_MODTYPE_JPEGE)
        return {"-f", "mjpeg", "-i", file};
    return {"-i", file};
}

bool Encode(const simstream::StreamSettings &s, const std::string &file,
            simstream::StreamReport *report) {
    FILE *out = fopen(file.c_str(), "wb");
    if (!out)
        return false;
    const MI_S32 rc = simstream::RunStream(s, out, report);
    return fclose(out) == 0 && rc == MI_SUCCESS;
}

struct PeerCase {
    const char *name;
    MI_VENC_ModType_e codec;
    const char *codecName;  // as ffprobe names it
};

class VencPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(VencPeerTest, DecodesAtSizeCountRateAndOrder) {
    const PeerCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = c.codec;
    s.width = 352;
    s.height = 288;
    s.fps = 25;
    s.frames = 50;
    s.gop = 25;
    // Fed as fast as the encoder takes pictures, so that a loaded machine loses
    // none; keeping the source's pace is the capture tests' and the bench's job.
    s.paced = false;
    simstream::StreamReport report;
    const std::string file = dir.File("stream");
    ASSERT_TRUE(Encode(s, file, &report));
    ASSERT_EQ(report.pictures, 50);
    for (size_t i = 0; i < report.streams.size(); ++i) {
        EXPECT_TRUE(report.streams[i].packsOk);
        if (i > 0) {
            EXPECT_GT(report.streams[i].pts, report.streams[i - 1].pts) << "stream " << i;
        }
    }

    auto probe = Probe(InputArgs(c.codec, file));
    EXPECT_EQ(probe["codec_name"], c.codecName);
    EXPECT_EQ(probe["width"], "352");
    EXPECT_EQ(probe["height"], "288");
    EXPECT_EQ(probe["nb_read_frames"], "50");
    if (c.codec != MI_VENC_MODTYPE_JPEGE) {  // a JPEG sequence has no rate of its own
        EXPECT_EQ(probe["r_frame_rate"], "25/1");
    }

    std::vector<std::string> args = {"ffmpeg", "-v", "error"};
    const auto in = InputArgs(c.codec, file);
    args.insert(args.end(), in.begin(), in.end());
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "gray", "-"});
    std::string gray;
    ASSERT_EQ(RunCommand(args, &gray), 0);
    const size_t frameSize = 352 * 288;
    ASSERT_EQ(gray.size(), frameSize * 50);
    for (size_t i = 0; i < 50; ++i) {
        misim::TestPatternStamp stamp;
        ASSERT_TRUE(misim::ReadTestPattern(reinterpret_cast<const MI_U8 *>(gray.data()) + i * frameSize,
                                           352, 288, 352, 1, &stamp))
            << "picture " << i;
        EXPECT_EQ(stamp.frame, i);
        EXPECT_EQ(stamp.pts, report.streams[i].pts);
    }
}

// Cut at any key frame, the rest of the stream decodes on its own: the key
// frame brought its parameter sets.
TEST_P(VencPeerTest, EveryKeyFrameDecodesOnItsOwn) {
    const PeerCase &c = GetParam();
    if (c.codec == MI_VENC_MODTYPE_JPEGE)
        GTEST_SKIP() << "every JPEG picture stands alone";
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = c.codec;
    s.frames = 40;
    s.gop = 10;
    s.paced = false;
    simstream::StreamReport report;
    const std::string file = dir.File("stream");
    ASSERT_TRUE(Encode(s, file, &report));
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(all.size(), report.bytes);
    int keys = 0;
    int picture = 0;
    for (const auto &rec : report.streams) {
        if (rec.key) {
            ++keys;
            EXPECT_EQ(picture % 10, 0) << "key frame off the GOP";
            const std::string cut = dir.File("cut");
            std::ofstream(cut, std::ios::binary) << all.substr(rec.offset);
            auto probe = Probe({"-i", cut});
            EXPECT_EQ(probe["nb_read_frames"], std::to_string(40 - picture)) << "cut at " << picture;
            EXPECT_EQ(probe["width"], "320");
        }
        if (rec.frameEnd)
            ++picture;
    }
    EXPECT_EQ(keys, 4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VencPeerTest,
                         ::testing::Values(PeerCase{"H264", MI_VENC_MODTYPE_H264E, "h264"},
                                           PeerCase{"H265", MI_VENC_MODTYPE_H265E, "hevc"},
                                           PeerCase{"Jpeg", MI_VENC_MODTYPE_JPEGE, "mjpeg"}),
                         [](const ::testing::TestParamInfo<PeerCase> &info) {
                             return std::string(info.param.name);
                         });

// The stream tool's own chain: source, capture, scaling and encoder in real
// time; ffmpeg decodes every picture, stamped in order with its time stamp.
TEST(VencHdmiChainTest, ScaledSourceDecodesInOrder) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = MI_VENC_MODTYPE_H265E;
    s.width = 320;
    s.height = 180;
    s.sourceWidth = 640;
    s.sourceHeight = 360;
    s.fps = 30;
    s.frames = 30;
    s.hdmi = true;
    simstream::StreamReport report;
    const std::string file = dir.File("stream");
    ASSERT_TRUE(Encode(s, file, &report));
    ASSERT_EQ(report.pictures, 30);
    EXPECT_GT(report.seconds, 0.8) << "the source runs in real time";
    auto probe = Probe({"-i", file});
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "180");
    EXPECT_EQ(probe["nb_read_frames"], "30");
    std::string gray;
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray", "-"}, &gray), 0);
    ASSERT_EQ(gray.size(), 320u * 180 * 30);
    MI_U32 last = 0;
    for (size_t i = 0; i < 30; ++i) {
        misim::TestPatternStamp stamp;
        ASSERT_TRUE(misim::ReadTestPattern(reinterpret_cast<const MI_U8 *>(gray.data()) + i * 320 * 180, 320,
                                           180, 320, 1, &stamp))
            << "picture " << i;
        EXPECT_EQ(stamp.pts, report.streams[i].pts);
        if (i > 0) {
            EXPECT_GT(stamp.frame, last);
        }
        last = stamp.frame;
    }
}

// Pictures that take longer than the frame period make the encoder step down to
// a cheaper setting while they keep coming. The new encoder takes over at a key
// frame of the GOP: key frames stay on the GOP and every picture comes out.
TEST(VencEffortChangeTest, KeepsTheGopAndEveryPicture) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = MI_VENC_MODTYPE_H265E;
    // A frame period no encoder here keeps: a fast machine encodes small
    // pictures at 240 fps, not 1280x720 ones.
    s.width = 1280;
    s.height = 720;
    s.fps = 240;
    // The budget steps down after its first second (240 pictures); the next
    // encoder opens beside the one in use and takes over at a key frame after it
    // is open, which leaves five key frames for a slow machine.
    s.frames = 300;
    s.gop = 10;
    s.paced = false;
    const std::string file = dir.File("stream");
    const std::string log = dir.File("log");
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(logFd, 0);
    dup2(logFd, STDERR_FILENO);
    close(logFd);
    simstream::StreamReport report;
    const bool encoded = Encode(s, file, &report);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    ASSERT_TRUE(encoded);
    std::ifstream in(log);
    const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(messages.find("encoder effort 1 for 1280x720@240"), std::string::npos) << messages;
    int picture = 0;
    for (const auto &rec : report.streams) {
        if (rec.key) {
            EXPECT_EQ(picture % 10, 0) << "key frame off the GOP at picture " << picture;
        }
        if (rec.frameEnd)
            ++picture;
    }
    EXPECT_EQ(picture, s.frames);
    EXPECT_EQ(Probe({"-i", file})["nb_read_frames"], std::to_string(s.frames));
}

struct RateCase {
    const char *name;
    MI_VENC_ModType_e codec;
    simstream::RateControl rc;
    double low;   // accepted share of the configured rate
    double high;
};

class VencRateTest : public ::testing::TestWithParam<RateCase> {};

// Ten seconds of the test picture (fresh noise in its bottom quarter) at 30 fps: constant rate within 10 % of the
// target; variable rate up to its ceiling, and not far below it when the
// picture asks for more.
TEST_P(VencRateTest, HoldsOverTenSeconds) {
    const RateCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = c.codec;
    s.rc = c.rc;
    s.bitRate = 1048576;
    s.frames = 300;
    s.gop = 60;
    s.paced = false;
    simstream::StreamReport report;
    const std::string file = dir.File("stream");
    ASSERT_TRUE(Encode(s, file, &report));
    auto probe = Probe({"-i", file});
    ASSERT_EQ(probe["nb_read_frames"], "300");
    const double seconds = 300.0 / 30;
    const double rate = std::stod(probe["size"]) * 8 / seconds;
    EXPECT_GE(rate, c.low * s.bitRate);
    EXPECT_LE(rate, c.high * s.bitRate);
}

// A stream starts as it goes on: its first key frame takes at most half again
// what a later one takes (a live receiver has no second of pre-roll to fill its buffer with, and a
// first key frame several times the size is that much slower to encode and send).
TEST_P(VencRateTest, FirstKeyFrameNoBiggerThanTheNext) {
    const RateCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    simstream::StreamSettings s;
    s.codec = c.codec;
    s.rc = c.rc;
    s.width = 1280;
    s.height = 720;
    s.bitRate = 4 * 1048576;
    s.frames = 31;
    s.gop = 30;
    s.paced = false;
    simstream::StreamReport report;
    const std::string file = dir.File("stream");
    ASSERT_TRUE(Encode(s, file, &report));
    std::string out;
    ASSERT_EQ(RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                          "packet=size,flags", "-of", "csv=p=0", file},
                         &out),
              0);
    std::vector<long> keySizes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",K") != std::string::npos)
            keySizes.push_back(std::stol(line));
    ASSERT_EQ(keySizes.size(), 2u) << out;
    EXPECT_LE(keySizes[0], keySizes[1] * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VencRateTest,
    ::testing::Values(RateCase{"H265Cbr", MI_VENC_MODTYPE_H265E, simstream::RateControl::kCbr, 0.9, 1.1},
                      RateCase{"H265Vbr", MI_VENC_MODTYPE_H265E, simstream::RateControl::kVbr, 0.6, 1.1},
                      RateCase{"H264Cbr", MI_VENC_MODTYPE_H264E, simstream::RateControl::kCbr, 0.9, 1.1},
                      RateCase{"H264Vbr", MI_VENC_MODTYPE_H264E, simstream::RateControl::kVbr, 0.6, 1.1}),
    [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

}  // namespace
