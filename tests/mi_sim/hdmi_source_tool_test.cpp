// The control tool: what it writes, and what it refuses without touching the
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front_fixture.h"
#include "run_command.h"
#include "sim/front/hdmi_source.h"

namespace {

// Each test runs the control tool as a child process on the shared box root and judges it by exit
// status, 0 for done and 2 for refused. What it wrote is read back through the simulator's own
// loader, so the two must agree on the format. The steps within a test build on each other: set
// and unplug edit the file that plug left.
int Tool(std::vector<std::string> args) {
    args.insert(args.begin(), {KES_HDMI_SOURCE_TOOL, "-r", fronttest::Box().Root()});
    std::string out;
    return kes::test::RunCommand(args, &out);
}

misim::HdmiSourceState Written() {
    return misim::HdmiSourceLoad(misim::HdmiSourceControlPath());
}

TEST(HdmiSourceTool, PlugsChangesAndUnplugs) {
    fronttest::Unplug();
    ASSERT_EQ(Tool({"plug", "1280x720@60", "hdcp=1", "audio_rate=44100"}), 0);
    misim::HdmiSourceState state = Written();
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.width, 1280);
    EXPECT_EQ(state.height, 720);
    EXPECT_EQ(state.fps, 60u);
    EXPECT_EQ(state.hdcp, 1);
    EXPECT_EQ(state.audioRate, 44100u);

    // The content and the file name go in one request, because content=yuv without a yuv_file is
    // refused.
    ASSERT_EQ(Tool({"set", "fault_encoder_fps=25", "content=yuv", "yuv_file=clip.yuv"}), 0);
    state = Written();
    EXPECT_EQ(state.faultEncoderFps, 25u);
    EXPECT_EQ(state.content, misim::HdmiContent::kYuvFile);
    EXPECT_EQ(state.width, 1280) << "other keys are kept";

    ASSERT_EQ(Tool({"unplug"}), 0);
    state = Written();
    EXPECT_FALSE(state.connected);
    // The default rate is 30, so 60 shows that unplugging kept the settings and did not write a
    // fresh file.
    EXPECT_EQ(state.fps, 60u);

    ASSERT_EQ(Tool({"remove"}), 0);
    // The loader reports a missing file as not connected, just like an unplugged source, so only
    // the file itself can tell them apart.
    EXPECT_NE(access(misim::HdmiSourceControlPath().c_str(), F_OK), 0);
}

TEST(HdmiSourceTool, RefusesBadRequestsAndKeepsTheFile) {
    fronttest::Unplug();
    ASSERT_EQ(Tool({"plug", "1920x1080@30"}), 0);
    const misim::HdmiSourceState before = Written();
    // The yuv_file case carries a newline that would otherwise smuggle a second key into the file.
    const std::vector<std::vector<std::string>> kBad = {
        {"set", "fps=0"},       {"set", "width=1921"}, {"set", "colour=red"}, {"set", "yuv_file=a\nconnected=0"},
        {"set", "content=yuv"}, {"plug", "1920x1080"}, {"plug", "1920x1080@30x"}, {"frobnicate"},
        {"set"},
    };
    for (const auto &args : kBad) {
        EXPECT_EQ(Tool(args), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(Written(), before);
    }
    fronttest::Unplug();
}

}  // namespace
