// The virtual source's control file: what parses, what does not, and how fast
// a change is seen.
#include <gtest/gtest.h>

#include <string>

#include "front_fixture.h"
#include "sim/front/hdmi_source.h"

namespace {

using misim::HdmiSourceState;

// These tests drive the control file's code at two levels. The parse tests hand over text directly
// and check the resulting state, including a round trip through the formatter. The load and now
// tests go through real files under the shared box root, where a failure has no error code and
// shows as a state that is not connected. Since the control file is shared by the whole test
// program, the test that uses it removes it first and last.
TEST(HdmiSourceParse, ReadsEveryKey) {
    HdmiSourceState state;
    ASSERT_TRUE(misim::HdmiSourceParse("# a comment\n\nconnected=1\nwidth=1280\nheight=720\nfps=60\nhdcp=2\n"
                                       "signal_format=7\naudio_rate=44100\naudio_bits=24\naudio_channels=6\r\n"
                                       "content=yuv\nyuv_file=clip.yuv\nyuv_format=nv12\n"
                                       "fault_capture_stopped=1\nfault_encoder_stalled=1\n"
                                       "fault_encoder_fps=25\nfault_sensor_fps100=1\n",
                                       &state));
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.width, 1280);
    EXPECT_EQ(state.height, 720);
    EXPECT_EQ(state.fps, 60u);
    EXPECT_EQ(state.hdcp, 2);
    EXPECT_EQ(state.signalFormat, 7u);
    EXPECT_EQ(state.audioRate, 44100u);
    EXPECT_EQ(state.audioBits, 24);
    EXPECT_EQ(state.audioChannels, 6);
    EXPECT_EQ(state.content, misim::HdmiContent::kYuvFile);
    EXPECT_EQ(state.yuvFile, "clip.yuv");
    EXPECT_EQ(state.yuvFormat, misim::YuvFileFormat::kNv12);
    EXPECT_TRUE(state.faultCaptureStopped);
    EXPECT_TRUE(state.faultEncoderStalled);
    EXPECT_EQ(state.faultEncoderFps, 25u);
    EXPECT_TRUE(state.faultSensorFps100);
    // Written out and read back, every field survives.
    HdmiSourceState again;
    ASSERT_TRUE(misim::HdmiSourceParse(misim::HdmiSourceFormat(state), &again));
    EXPECT_EQ(again, state);
}

TEST(HdmiSourceParse, LeftOutKeysKeepTheirDefaults) {
    HdmiSourceState state;
    ASSERT_TRUE(misim::HdmiSourceParse("connected=1\n", &state));
    HdmiSourceState expected;
    expected.connected = true;
    EXPECT_EQ(state, expected);
    // The comparison above would hold for any defaults, as both sides start from the same ones.
    // These literals pin the actual values.
    EXPECT_EQ(state.width, 1920);
    EXPECT_EQ(state.fps, 30u);
}

TEST(HdmiSourceParse, RefusesMalformedFilesWhole) {
    // Each text breaks one rule. For example, 1921 is an odd width and 4098 an even one that is
    // too large, 256 does not fit a byte, and 4294967296 is one more than 32 bits hold. Numbers
    // take no sign, blank or trailing letter. A key may appear once and its case counts,
    // content=yuv needs a yuv_file, and only one carriage return is dropped at a line's end, so
    // the second one spoils the name.
    const char *const kCases[] = {
        "connected=2\n",          "connected=1\nwidth=1921\n", "width=4098\n",        "fps=0\n",
        "fps=241\n",              "fps=+30\n",                 "fps= 30\n",           "fps=30x\n",
        "hdcp=256\n",             "audio_bits=20\n",           "audio_channels=0\n",  "audio_rate=7999\n",
        "content=movie\n",        "content=yuv\n",             "yuv_format=rgb\n",    "fault_encoder_fps=-1\n",
        "bogus=1\n",              "connected\n",               "connected=1\nconnected=0\n",
        "Connected=1\n",          "signal_format=4294967296\n", "yuv_file=clip.yuv\r\r\n",
        "yuv_file=a\tb\n",
    };
    for (const char *text : kCases) {
        HdmiSourceState state;
        // Set to a value other than the default, so a parser that clears or fills the state before
        // it fails is caught. With connected=1 followed by connected=0, one that stores as it
        // reads would leave false here.
        state.connected = true;
        EXPECT_FALSE(misim::HdmiSourceParse(text, &state)) << text;
        EXPECT_TRUE(state.connected) << "a refused text must not change the state: " << text;
    }
}

TEST(HdmiSourceLoad, MissingOrMalformedMeansNoSource) {
    const std::string dir = fronttest::Box().Root();
    EXPECT_FALSE(misim::HdmiSourceLoad(dir + "/no_such_file").connected);

    const std::string bad = dir + "/bad_source";
    // The first line is good on its own, so this shows that one bad line discards the whole file.
    std::ofstream(bad) << "connected=1\nwidth=abc\n";
    EXPECT_FALSE(misim::HdmiSourceLoad(bad).connected);

    const std::string binary = dir + "/binary_source";
    // The length is given because the text holds a zero byte: 12 bytes of the first line, the zero
    // and a newline make 14. Without it the string would end at the zero and the file would be a
    // valid one.
    std::ofstream(binary, std::ios::binary) << std::string("connected=1\n\0\n", 14);
    EXPECT_FALSE(misim::HdmiSourceLoad(binary).connected);
}

TEST(HdmiSourceNow, SeesEveryReplacementAtOnce) {
    fronttest::Unplug();
    EXPECT_FALSE(misim::HdmiSourceNow().connected);
    fronttest::Plug(1280, 720, 60);
    HdmiSourceState now = misim::HdmiSourceNow();
    EXPECT_TRUE(now.connected);
    EXPECT_EQ(now.width, 1280);
    fronttest::Plug(1920, 1080, 30);
    EXPECT_EQ(misim::HdmiSourceNow().width, 1920);
    // A malformed replacement must not leave the previous source standing, so it counts as
    // unplugged.
    fronttest::WriteControl("connected=1\nfps=abc\n");
    EXPECT_FALSE(misim::HdmiSourceNow().connected);
    fronttest::Unplug();
    EXPECT_FALSE(misim::HdmiSourceNow().connected);
}

TEST(HdmiSourceYuvPath, RelativePathsStartAtTheBoxRoot) {
    HdmiSourceState state;
    state.yuvFile = "media/clip.yuv";
    // A name without a leading slash is joined to the root, while the absolute one below is passed
    // through unchanged.
    EXPECT_EQ(misim::HdmiSourceYuvPath(state), fronttest::Box().Root() + "/media/clip.yuv");
    state.yuvFile = "/srv/clip.yuv";
    EXPECT_EQ(misim::HdmiSourceYuvPath(state), "/srv/clip.yuv");
}

}  // namespace
