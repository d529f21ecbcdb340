// The audio input over the simulated SoC: the channel it sets up captures in real
// time, and the framework's sender hands each 1/32 s frame to the receiver as the
// stream the module announced.
#include "ai.h"
#include "ai_pipeline.h"
#include "module_classes.h"
#include "test_modules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

class AiSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterModuleClasses();
        Sys::SetModuleClass(42, &Sys::MakeModule<Catcher>);
    }
};

TEST_F(AiSimTest, FramesOfAThirtySecondOfASecondReachTheReceiver)
{
    struct Case {
        AiKeys keys;
        size_t frameBytes; // samples per frame x bytes per sample x channels
    } cases[] = {
        {{48000, 16, 0, 1, 2, 0}, 1500 * 2 * 2},
        {{48000, 24, 0, 1, 2, -10}, 1500 * 3 * 2},
        {{44100, 16, 1, 0, 1, 6}, 1378 * 2 * 1},
    };
    const size_t frames = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.keys.sampleRate) + "/" + std::to_string(c.keys.bitWidth));
        LoadedPipeline pipeline(AiPipelineIni(0, 0, &c.keys).c_str());
        Catcher *sink = LoadedPipeline::Find<Catcher>("SINK");
        ASSERT_TRUE(sink);
        auto begun = std::chrono::steady_clock::now();
        Sys::Begin({});
        bool arrived = sink->WaitFor(frames, 10000);
        auto elapsed = std::chrono::steady_clock::now() - begun;
        EXPECT_TRUE(HasThread("AI_OUT_0"));
        Sys::End({});
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(ThreadGone("AI_OUT_0"));

        std::vector<Catcher::Caught> got = sink->Records();
        for (const Catcher::Caught &frame : got) {
            ASSERT_EQ(frame.kind, 2u);
            ASSERT_EQ(frame.width, (uint32_t)c.keys.sampleRate);
            ASSERT_EQ(frame.height, (uint32_t)c.keys.bitWidth);
            ASSERT_EQ(frame.bytes.size(), c.frameBytes);
        }
        // Captured in real time: the frames cannot arrive faster than they last,
        // and their time stamps (microseconds) step by one frame's length.
        double frameUs = 1e6 * (c.keys.sampleRate / 32) / c.keys.sampleRate;
        double elapsedUs = std::chrono::duration<double, std::micro>(elapsed).count();
        EXPECT_GE(elapsedUs, 0.9 * frames * frameUs);
        double stepUs = double(got[frames - 1].pts - got[0].pts) / (frames - 1);
        EXPECT_NEAR(stepUs, frameUs, 0.2 * frameUs);
    }
}

} // namespace
