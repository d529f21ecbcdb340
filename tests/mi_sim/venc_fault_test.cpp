// The encoder faults of the virtual HDMI source's control file, and the
// encoder table they show in: stalled channels put out nothing, a wrong rate
// thins the streams, and "Fps_1s" counts what really left.
#include "owned_dir.h"
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/front/hdmi_source.h"
#include "sim/front/stats.h"
#include "venc_feed.h"

namespace {

using ventest::Fetch;
using ventest::Pack;
using ventest::Submit;

class VencFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = kes::test::MakeOwnedDir("venc_fault_");
        ASSERT_FALSE(root_.empty());
        ASSERT_EQ(mkdir((root_ + "/sim").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/proc").c_str(), 0755), 0);
        setenv("BOX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(MiSysInit(), MI_SUCCESS);
        simstream::StreamSettings s;
        s.fps = 30;
        const MI_VENC_ChnAttr_t attr = simstream::ChannelAttr(s);
        ASSERT_EQ(MiVencCreateChannel(0, &attr), MI_SUCCESS);
        ASSERT_EQ(MiVencStartReceiving(0), MI_SUCCESS);
    }
    void TearDown() override {
        MiSysExit();
        misim::HdmiSourceState clean;
        SetSource(clean);
        unsetenv("BOX_ROOT");
        kes::test::RemoveOwnedDir(root_);
    }

    void SetSource(const misim::HdmiSourceState &state) {
        const std::string path = misim::HdmiSourceControlPath();
        std::ofstream(path + ".new") << misim::HdmiSourceFormat(state);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        // A later change must not share the file's time stamp.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Feeds n pictures at 30 fps, fetching as they come; the pictures out.
    int Feed(int n) {
        int out = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_until(start + i * std::chrono::microseconds(33333));
            EXPECT_EQ(Submit(0, 320, 240, static_cast<uint32_t>(i), static_cast<MI_U64>(i)), MI_SUCCESS);
            std::vector<Pack> packs;
            out += Fetch(0, &packs, 33) == MI_SUCCESS ? 1 : 0;
        }
        std::vector<Pack> packs;
        while (Fetch(0, &packs, 200) == MI_SUCCESS)
            ++out;
        return out;
    }

    std::string Dump() {
        std::ostringstream text;
        text << std::ifstream(root_ + "/proc/mi_modules/mi_venc/mi_venc0").rdbuf();
        return text.str();
    }

    std::string root_;
};

TEST_F(VencFaultTest, StalledEncoderPutsOutNothing) {
    misim::HdmiSourceState state;
    state.connected = true;
    state.faultEncoderStalled = true;
    SetSource(state);
    EXPECT_EQ(Feed(10), 0);
    state.faultEncoderStalled = false;
    SetSource(state);
    EXPECT_EQ(Feed(10), 10);
}

TEST_F(VencFaultTest, WrongRateThinsTheStreams) {
    misim::HdmiSourceState state;
    state.connected = true;
    state.faultEncoderFps = 10;
    SetSource(state);
    EXPECT_EQ(Feed(30), 10);
}

// The table is rewritten every second; read while pictures flow at 30 fps, it
// shows the last full second.
TEST_F(VencFaultTest, EncoderTableCountsStreamsOfTheLastSecond) {
    std::thread feeder([this] { Feed(90); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    std::ifstream table(root_ + "/proc/mi_modules/mi_venc/mi_venc0");
    std::string line;
    std::string header;
    while (header.empty() && std::getline(table, line))
        if (line.find("Fps_1s") != std::string::npos)
            header = line;
    std::getline(table, line);
    feeder.join();
    ASSERT_FALSE(header.empty()) << Dump();
    const int value = atoi(line.substr(header.find("Fps_1s"), 5).c_str());
    EXPECT_GE(value, 26);
    EXPECT_LE(value, 34);
}

}  // namespace
