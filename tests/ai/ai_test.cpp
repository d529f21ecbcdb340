// The audio input through the framework, against the recording media library: the
// exact set-up and tear-down calls for each set of settings, the stream it
// announces, and the frames its sender hands on.
#include "ai.h"
#include "ai_pipeline.h"
#include "mi_recorder.h"
#include "module_classes.h"
#include "test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The audio set-up and tear-down calls, without the sender's frame traffic.
std::vector<std::string> AudioCalls()
{
    std::vector<std::string> calls;
    // A search that may only match at position 0 is a test for a prefix. MI_AI_ReleaseFrame also
    // begins with MI_AI_, so it has to be ruled out by name: the sender makes those calls as
    // frames pass, and they would upset the exact lists the tests compare.
    for (const std::string &call : mirec::Calls())
        if (call.rfind("MI_AI_ReleaseFrame", 0) != 0 &&
            (call.rfind("MI_AI_", 0) == 0 || call.rfind("MiSysSetOutputDepth", 0) == 0))
            calls.push_back(call);
    return calls;
}

// A test calls Load, then Begin, and may leave the stopping to TearDown. Load looks SINK up as a
// Catcher, so it depends on the class registered once for the whole suite.
class AiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterModuleClasses();
        Sys::SetModuleClass(42, &Sys::MakeModule<Catcher>);
    }
    void SetUp() override { mirec::Reset(); }
    void TearDown() override
    {
        // A test that returned early, or never called End, leaves the framework running. It has to
        // stop before the pipeline it runs is destroyed; begun_ keeps it from being stopped twice.
        if (begun_)
            Sys::End({});
        pipeline_.reset();
    }
    void Load(int dev, int chn, const AiKeys *keys)
    {
        // reset constructs the new pipeline before it destroys the old one, so a test that loads
        // several must drop the previous one first.
        pipeline_.reset(new LoadedPipeline(AiPipelineIni(dev, chn, keys).c_str()));
        ai_ = LoadedPipeline::Find<Ai>("AI");
        sink_ = LoadedPipeline::Find<Catcher>("SINK");
        ASSERT_TRUE(ai_ && sink_);
    }
    void Begin()
    {
        // Forgets what loading recorded, so the list holds just the calls made by starting.
        mirec::ClearCalls();
        Sys::Begin({});
        begun_ = true;
    }
    void End()
    {
        mirec::ClearCalls();
        Sys::End({});
        begun_ = false;
    }

    std::unique_ptr<LoadedPipeline> pipeline_;
    bool begun_ = false;
    // Borrowed from pipeline_: both pointers dangle once it is reset, until the next Load.
    Ai *ai_ = nullptr;
    Catcher *sink_ = nullptr;
};

TEST_F(AiTest, SettingsReachTheLibraryAndThePortDescription)
{
    // A frame lasts 1/32 s, rounded down to whole samples: 48000 / 32 = 1500, 44100 / 32 = 1378
    // (from 1378.125), 8000 / 32 = 250. A width of 16 gives bits 0, while 24 and 32 both give bits
    // 1. The volume arrives as the rear gain.
    struct Case {
        AiKeys keys;
        const char *attr;
        const char *param;
    } cases[] = {
        {{48000, 16, 0, 1, 2, -5},
         "MI_AI_SetPubAttr 1 rate 48000 bits 0 work 0 sound 1 frames 6 samples 1500 codec 0 chns 2 i2s 0 0 1",
         "MI_AI_SetChnParam 1 3 gain 1 front 0 rear -5"},
        {{44100, 24, 2, 0, 1, 10},
         "MI_AI_SetPubAttr 1 rate 44100 bits 1 work 2 sound 0 frames 6 samples 1378 codec 0 chns 1 i2s 0 0 1",
         "MI_AI_SetChnParam 1 3 gain 1 front 0 rear 10"},
        {{8000, 32, 1, 1, 2, 30},
         "MI_AI_SetPubAttr 1 rate 8000 bits 1 work 1 sound 1 frames 6 samples 250 codec 0 chns 2 i2s 0 0 1",
         "MI_AI_SetChnParam 1 3 gain 1 front 0 rear 30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        mirec::Reset();
        Load(1, 3, &c.keys);
        Begin();
        // ElementsAre wants the whole list in this order: the device is described and enabled
        // before its channel, and the channel is enabled before its volume is set.
        EXPECT_THAT(AudioCalls(), ElementsAre(c.attr, "MI_AI_Enable 1", "MI_AI_EnableChn 1 3", c.param,
                                              "MiSysSetOutputDepth 4/1/3/0 8 8"));

        stStreamInfo_t info = {};
        ASSERT_EQ(sink_->GetInputStreamInfo(0, info), 0);
        EXPECT_EQ(info.streamType, 2u);
        EXPECT_EQ(info.format, 0u);
        // An audio stream announces its sample rate as the width and its sample size in bits as
        // the height.
        EXPECT_EQ(info.width, (uint32_t)c.keys.sampleRate);
        EXPECT_EQ(info.height, (uint32_t)c.keys.bitWidth);
        EXPECT_EQ(info.channels, (uint32_t)c.keys.chnCnt);

        stAiSettings_t got;
        // The settings come back as configured: 24 and 32 stay distinct here, though the library
        // got bits 1 for both.
        ai_->GetSettings(got);
        EXPECT_EQ(got.sampleRate, c.keys.sampleRate);
        EXPECT_EQ(got.bitWidth, c.keys.bitWidth);
        EXPECT_EQ(got.workMode, c.keys.workMode);
        EXPECT_EQ(got.soundMode, c.keys.soundMode);
        EXPECT_EQ(got.chnCnt, c.keys.chnCnt);
        EXPECT_EQ(got.volume, c.keys.volume);

        End();
        // Tear-down runs the other way round: the channel goes before its device.
        EXPECT_THAT(AudioCalls(), ElementsAre("MI_AI_DisableChn 1 3", "MI_AI_Disable 1"));
        pipeline_.reset();
    }
}

TEST_F(AiTest, FramesReachTheReceiverAsTheAnnouncedStream)
{
    AiKeys keys = {48000, 16, 0, 1, 2, 0};
    Load(0, 0, &keys);
    Begin();
    // Two different lengths, both far below a full frame of 6000 bytes, show that the receiver
    // gets each frame's own size.
    const std::string first("\x01\x02\x03\x04", 4), second("\x05\x06", 2);
    mirec::PushAiFrame(0, 0, first, 1000);
    // One frame later: 1500 samples at 48000 Hz last 31250 microseconds, and 1000 + 31250 = 32250.
    mirec::PushAiFrame(0, 0, second, 32250);
    ASSERT_TRUE(sink_->WaitFor(2, 5000));
    std::vector<Catcher::Caught> got = sink_->Records();
    ASSERT_EQ(got.size(), 2u);
    for (const Catcher::Caught &frame : got) {
        EXPECT_EQ(frame.kind, 2u);
        EXPECT_EQ(frame.format, 0u);
        EXPECT_EQ(frame.width, 48000u);
        EXPECT_EQ(frame.height, 16u);
    }
    EXPECT_EQ(got[0].bytes, first);
    EXPECT_EQ(got[0].pts, 1000u);
    EXPECT_EQ(got[1].bytes, second);
    EXPECT_EQ(got[1].pts, 32250u);
    // The receiver can have a frame before the sender gives it back to the library, so the two
    // releases are waited for.
    EXPECT_TRUE(Eventually([] { return mirec::CallsStartingWith("MI_AI_ReleaseFrame").size() == 2; }));
}

TEST_F(AiTest, MissingKeysAreReportedAndReachTheLibraryAsTheyAre)
{
    // The keys are read while the pipeline loads, so the capture surrounds Load alone.
    CaptureStdout();
    Load(0, 0, nullptr);
    std::string console = GetCapturedStdout();
    for (const char *key : {"SAMPLE_RATE", "BIT_WIDTH", "WORK_MOD", "SND_MOD", "CHN_CNT", "VOLUME"})
        EXPECT_THAT(console, HasSubstr(std::string("Get SECTION: AI KEY ") + key + " error!\n"));
    Begin();
    // A missing key is passed on as -1. The rate and the channel count are printed unsigned, which
    // makes them 4294967295; the samples are 0 because -1 / 32 truncates to 0, and bits is 1 as
    // for any width tried here other than 16.
    EXPECT_THAT(AudioCalls(),
                ElementsAre("MI_AI_SetPubAttr 0 rate 4294967295 bits 1 work -1 sound -1 frames 6 "
                            "samples 0 codec 0 chns 4294967295 i2s 0 0 1",
                            "MI_AI_Enable 0", "MI_AI_EnableChn 0 0",
                            "MI_AI_SetChnParam 0 0 gain 1 front 0 rear -1",
                            "MiSysSetOutputDepth 4/0/0/0 8 8"));
}

} // namespace
