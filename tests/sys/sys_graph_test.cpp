// The object graph and the binds, against the recording media library: which
// modules exist, in which order they are set up, and which library calls join
// their ports.
#include "mi_recorder.h"
#include "test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The box's pipeline in small: a hardware video chain feeding the RTP module,
// an audio input feeding both the RTP module and an audio output in software, a
// file module that only a fourth RTP input would reach, and a section of an
// unknown type.
const char PipelineIni[] = R"(
[ROOT]
COUNT = 3
NAME_0 = RTP
NAME_1 = AO
NAME_2 = ODD

[VIF_CH0_DEV0]
MOD = VIF
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = VIF_OUT_0
[VIF_OUT_0]
PORT = 0
FPS = 60

[VPE_CH0_DEV0]
MOD = VPE
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 1
IN_0 = VPE_IN_0
OUT_0 = VPE_OUT_0
[VPE_IN_0]
PREV = VIF_CH0_DEV0:OUT_0
PORT = 0
FPS = 60
[VPE_OUT_0]
PORT = 0
FPS = 30

[VENC_CH0_DEV0]
MOD = VENC
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 1
IN_0 = VENC_IN_0
OUT_0 = VENC_OUT_0
[VENC_IN_0]
PREV = VPE_CH0_DEV0:OUT_0
PORT = 0
FPS = 30
BIND_TYPE = 16
BIND_PARAM = 1080
[VENC_OUT_0]
PORT = 0
FPS = 30

[AI]
MOD = AI
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = AI_OUT_0
[AI_OUT_0]
PORT = 0
FPS = 32

[AO]
MOD = AO
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 0
IN_0 = AO_IN_0
[AO_IN_0]
PREV = AI:OUT_0
PORT = 0
FPS = 32

[RTP]
MOD = RTP
CHN = 0
DEV = 0
IN_CNT = 2
OUT_CNT = 0
IN_0 = RTP_IN_0
IN_5 = RTP_IN_1
IN_7 = RTP_IN_2
[RTP_IN_0]
PREV = VENC_CH0_DEV0:OUT_0
PORT = 0
FPS = 30
[RTP_IN_1]
PREV = AI:OUT_0
PORT = 1
FPS = 32
[RTP_IN_2]
PREV = FILE:OUT_0
PORT = 2
FPS = 25

[FILE]
MOD = FILE
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = FILE_OUT_0
[FILE_OUT_0]
PORT = 0
FPS = 25

[ODD]
MOD = XYZ
)";

// The audio input describes its output as 48 kHz, 16-bit stereo.
class AudioSource : public TestModule {
public:
    void LoadDb() override
    {
        // The base version runs first, which keeps the "LoadDb AI" step in the recording; the
        // stream description is then set on output 0. For audio, the width place holds the sample
        // rate and the height place the sample size.
        TestModule::LoadDb();
        mapModOutputInfo[0].streamInfo = {2, 0, 48000, 16, 2};
    }
};

class SysGraphTest : public ::testing::Test {
protected:
    // Registrations are made once and hold for the whole suite. They must precede any load,
    // because loading looks up the class by module id. Id 38, the RTP module, gets the class that
    // binds itself, which is why its joins appear as BindBlock steps and not as library binds.
    static void SetUpTestSuite()
    {
        Sys::SetModuleClass(2, &Sys::MakeModule<TestModule>);
        Sys::SetModuleClass(4, &Sys::MakeModule<AudioSource>);
        Sys::SetModuleClass(5, &Sys::MakeModule<TestModule>);
        Sys::SetModuleClass(6, &Sys::MakeModule<TestModule>);
        Sys::SetModuleClass(7, &Sys::MakeModule<TestModule>);
        Sys::SetModuleClass(27, &Sys::MakeModule<TestModule>);
        Sys::SetModuleClass(38, &Sys::MakeModule<SelfBinding>);
        Sys::SetModuleClass(42, &Sys::MakeModule<TestModule>);
    }
    void SetUp() override
    {
        mirec::Reset();
        // Module steps go into the same list as the library calls, so one ElementsAre can check
        // the order between the two.
        NoteTo() = mirec::Note;
    }
    void TearDown() override
    {
        // The graph goes first, while its modules can still write their notes; then the hook is
        // cleared.
        pipeline_.reset();
        NoteTo() = nullptr;
    }
    // Loads a description, keeps its console output in console_ and forgets the calls made on the
    // way, so a test sees just what it triggers itself. The test of the creation order doesn't use
    // this helper, as it needs those calls.
    void Load(const char *ini = PipelineIni)
    {
        CaptureStdout();
        pipeline_.reset(new LoadedPipeline(ini));
        console_ = GetCapturedStdout();
        mirec::ClearCalls();
    }
    // The calls and notes since the last look.
    std::vector<std::string> Steps()
    {
        // Reading also clears, so two successive looks never show the same step twice.
        std::vector<std::string> steps = mirec::Calls();
        mirec::ClearCalls();
        return steps;
    }
    // The modules stand in data order, source first. StartPipeline follows this order and
    // StopPipeline reverses it, so the expected lists below depend on it.
    std::vector<Sys *> VideoChain()
    {
        return {Sys::FindObj("VIF_CH0_DEV0"), Sys::FindObj("VPE_CH0_DEV0"),
                Sys::FindObj("VENC_CH0_DEV0")};
    }
    // Begin and End take the excluded modules as a map keyed by name, while the pipeline calls
    // take a vector; this turns one into the other.
    std::map<std::string, Sys *> VideoExcluded()
    {
        std::map<std::string, Sys *> excluded;
        for (Sys *module : VideoChain())
            excluded[module->GetModDesc().name] = module;
        return excluded;
    }

    std::unique_ptr<LoadedPipeline> pipeline_;
    std::string console_;
};

// Creation goes depth first from the roots. RTP's first input leads to VENC, VPE and VIF, so they
// are made as VIF, VPE, VENC; its second input adds AI, and then RTP itself follows. The root AO
// finds AI already there and adds just itself.
TEST_F(SysGraphTest, CreatesEveryModuleAfterTheModulesFeedingItAndOnce)
{
    CaptureStdout();
    pipeline_.reset(new LoadedPipeline(PipelineIni));
    console_ = GetCapturedStdout();

    // The settings are loaded in creation order, then the media system comes up.
    EXPECT_THAT(mirec::Calls(),
                ElementsAre("LoadDb VIF_CH0_DEV0", "LoadDb VPE_CH0_DEV0", "LoadDb VENC_CH0_DEV0",
                            "LoadDb AI", "LoadDb RTP", "LoadDb AO", "MiSysInit", "MiSysGetVersion",
                            "MiSysSetPtsBase 0xf1237890f1237890",
                            "MiSysSyncPts 0xe1237890e1237890"));
    EXPECT_THAT(console_, HasSubstr("root RTP\n"));
    EXPECT_THAT(console_, HasSubstr("SysChild: key str RTP\n"));

    // The audio input reached from two roots exists once and feeds both.
    auto *ai = LoadedPipeline::Find<TestModule>("AI");
    ASSERT_NE(ai, nullptr);
    // The links stand in the order in which the receivers were created, RTP before AO. Port 1 and
    // rate 32 are those of the section RTP_IN_1.
    const std::vector<stModInfo_t> &next = ai->Outputs()[0].next;
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].name, "RTP");
    EXPECT_EQ(next[0].port, 1u);
    EXPECT_EQ(next[0].frameRate, 32u);
    EXPECT_EQ(next[1].name, "AO");
    EXPECT_EQ(next[1].port, 0u);

    // Destroying the graph shuts the media system down as its last call and empties the lookup by
    // name.
    pipeline_.reset();
    EXPECT_EQ(mirec::Calls().back(), "MiSysExit");
    EXPECT_EQ(Sys::FindObj("AI"), nullptr);
}

// RTP has the keys IN_0, IN_5 and IN_7 with a count of 2. The numbers in the keys are not used as
// positions: the first two keys found become inputs 0 and 1, so IN_5 is read as input 1.
TEST_F(SysGraphTest, ReadsTheCountedInputsWhereverTheirKeysAre)
{
    Load();
    auto *rtp = LoadedPipeline::Find<TestModule>("RTP");
    ASSERT_NE(rtp, nullptr);
    ASSERT_EQ(rtp->Inputs().size(), 2u);
    const stModInputInfo_t &fromAi = rtp->Inputs()[1];
    EXPECT_EQ(fromAi.name, "RTP_IN_1");
    EXPECT_EQ(fromAi.prev.name, "AI");
    EXPECT_EQ(fromAi.prev.port, 0u);
    EXPECT_EQ(fromAi.prev.frameRate, 32u);
    // IN_7 lies past the count: the file module only it names is never made.
    EXPECT_EQ(Sys::FindObj("FILE"), nullptr);

    // The bind type and its parameter come from the encoder's input section and are what the
    // hardware bind later passes on.
    auto *venc = LoadedPipeline::Find<TestModule>("VENC_CH0_DEV0");
    ASSERT_NE(venc, nullptr);
    const stModInputInfo_t &fromVpe = venc->Inputs()[0];
    EXPECT_EQ(fromVpe.bindType, 16u);
    EXPECT_EQ(fromVpe.bindParam, 1080u);
    EXPECT_EQ(fromVpe.prev.frameRate, 30u);
}

TEST_F(SysGraphTest, SkipsSectionsOfUnknownTypeAndMissingRootEntries)
{
    // Root entry 0 names a section of unknown type, entry 1 is absent and entry 2 is good. Neither
    // gap may end the walk over the three entries, and each leaves its own message.
    const char gapIni[] = "[ROOT]\nCOUNT = 3\nNAME_0 = ODD\nNAME_2 = AI\n"
                          "[ODD]\nMOD = XYZ\n"
                          "[AI]\nMOD = AI\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 0\n";
    Load(gapIni);
    EXPECT_THAT(console_, HasSubstr("Can't find key str ODD\n"));
    EXPECT_THAT(console_, HasSubstr("NAME_1"));
    EXPECT_EQ(Sys::FindObj("ODD"), nullptr);
    EXPECT_NE(Sys::FindObj("AI"), nullptr);
}

TEST_F(SysGraphTest, UnreadableDescriptionLeavesTheGraphEmpty)
{
    // Sys is called directly here because the load is meant to fail.
    TempBoxRoot box;
    CaptureStdout();
    Sys::CreateObj("/config/missing.ini", TestModuleTypes());
    std::string console = GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("INI file: [/config/missing.ini] read error!\n"));
    EXPECT_EQ(Sys::FindObj("RTP"), nullptr);
    // With nothing created, tearing down must not call the library either, not even MiSysExit.
    Sys::DestroyObj();
    EXPECT_THAT(mirec::Calls(), IsEmpty());
}

// Excluding the video chain leaves AI, RTP and AO. All three are set up first, then joined, then
// started. RTP_IN_0 is not bound, since the excluded encoder feeds it, whereas RTP_IN_1 is. AO's
// software join leaves no step in the list, so the thread is the sign of it.
TEST_F(SysGraphTest, BeginLeavesTheExcludedChainAndWhatItFeedsAlone)
{
    Load();
    Sys::Begin(VideoExcluded());
    // The audio output is joined in software: its sender thread runs, named after
    // the audio input's output section.
    EXPECT_THAT(Steps(), ElementsAre("Init AI", "Init RTP", "Init AO", "BindBlock RTP_IN_1",
                                     "Start AI", "Start RTP", "Start AO"));
    // The thread comes up on its own time, hence the wait instead of a single look.
    EXPECT_TRUE(Eventually([] { return HasThread("AI_OUT_0"); }));

    // Audio reaches the audio output through the default receiver.
    mirec::PushAiFrame(0, 0, "pcm!", 7);
    // The release is the sender's last act for a frame, so once it is recorded the send to the
    // audio output can be checked without a further wait.
    EXPECT_TRUE(Eventually([] { return !mirec::CallsStartingWith("MI_AI_ReleaseFrame").empty(); }));
    EXPECT_THAT(mirec::CallsStartingWith("MI_AO_SendFrame"),
                ElementsAre("MI_AO_SendFrame 0 0 bits 0 len 4 pcm!"));
    EXPECT_THAT(mirec::CallsStartingWith("MI_AI_ReleaseFrame"),
                ElementsAre("MI_AI_ReleaseFrame 0 0 len 4"));
    // The receiver is told of the first audio frame before it is delivered.
    std::vector<std::string> steps = Steps();
    auto told = std::find(steps.begin(), steps.end(), "OnFirstData AO kind 2");
    auto sent = std::find_if(steps.begin(), steps.end(), [](const std::string &step) {
        return step.rfind("MI_AO_SendFrame", 0) == 0;
    });
    // If the notice were missing, told would be the end of the list and this would fail too; that
    // the send exists was checked above.
    EXPECT_TRUE(told < sent);

    // End takes the same exclusion as Begin and mirrors it: modules stop in reverse order, the
    // joins are undone, and the modules are closed in reverse order. The sender thread has to be
    // gone afterwards.
    Sys::End(VideoExcluded());
    EXPECT_THAT(Steps(), ElementsAre("Stop AO", "Stop RTP", "Stop AI", "UnBindBlock RTP_IN_1",
                                     "Deinit AO", "Deinit RTP", "Deinit AI"));
    EXPECT_TRUE(ThreadGone("AI_OUT_0"));
}

// Ports are written as module/device/channel/port. The rates 60 60 come from VIF_OUT_0 and
// VPE_IN_0, and 30 30 from VPE_OUT_0 and VENC_IN_0; 16 and 1080 are the encoder input's bind
// settings. RTP is outside the chain, so its input is bound but the module is neither set up nor
// started.
TEST_F(SysGraphTest, PipelineBindsItsChainInHardwareAndWhatItsLastModuleFeeds)
{
    Load();
    std::vector<Sys *> chain = VideoChain();
    Sys::StartPipeline(&chain);
    EXPECT_THAT(Steps(), ElementsAre("Init VIF_CH0_DEV0", "Init VPE_CH0_DEV0",
                                     "Init VENC_CH0_DEV0",
                                     "MiSysBindPorts 6/0/0/0 7/0/0/0 60 60 0 0",
                                     "MiSysBindPorts 7/0/0/0 2/0/0/0 30 30 16 1080",
                                     "BindBlock RTP_IN_0", "Start VIF_CH0_DEV0",
                                     "Start VPE_CH0_DEV0", "Start VENC_CH0_DEV0"));
    // Starting the chain clears the pause of its modules, and stopping sets it again, as checked
    // at the end.
    for (Sys *module : chain)
        EXPECT_FALSE(static_cast<TestModule *>(module)->Paused());

    // Everything is undone from the far end: the join to RTP first, then the encoder's bind, then
    // the VPE's. The modules are closed after the last bind is gone.
    Sys::StopPipeline(&chain);
    EXPECT_THAT(Steps(), ElementsAre("Stop VENC_CH0_DEV0", "Stop VPE_CH0_DEV0",
                                     "Stop VIF_CH0_DEV0", "UnBindBlock RTP_IN_0",
                                     "MiSysUnbindPorts 7/0/0/0 2/0/0/0",
                                     "MiSysUnbindPorts 6/0/0/0 7/0/0/0",
                                     "Deinit VENC_CH0_DEV0", "Deinit VPE_CH0_DEV0",
                                     "Deinit VIF_CH0_DEV0"));
    for (Sys *module : chain)
        EXPECT_TRUE(static_cast<TestModule *>(module)->Paused());
}

TEST_F(SysGraphTest, ChangedInputSettingsTakeEffectAtTheNextStart)
{
    Load();
    Sys *venc = Sys::FindObj("VENC_CH0_DEV0");
    stModInputInfo_t in;
    // This fills a copy; changing it has no effect on the module until UpdateInputPortInfo hands
    // it back.
    venc->GetInputPortInfo(0, in);
    in.bindParam = 720;
    venc->UpdateInputPortInfo(0, in);

    std::vector<Sys *> chain = VideoChain();
    Sys::StartPipeline(&chain);
    // The new parameter 720 replaces 1080, while the type 16 and both rates stay as loaded.
    EXPECT_THAT(mirec::CallsStartingWith("MiSysBindPorts 7/0/0/0"),
                ElementsAre("MiSysBindPorts 7/0/0/0 2/0/0/0 30 30 16 720"));
    Sys::StopPipeline(&chain);

    CaptureStdout();
    // Filled in beforehand so that a lookup of the absent port 9 can be seen to leave it alone:
    // the 720 must survive.
    stModInputInfo_t untouched = in;
    venc->GetInputPortInfo(9, untouched);
    venc->UpdateInputPortInfo(9, in);
    EXPECT_THAT(GetCapturedStdout(), HasSubstr("Not found input port 9\n"));
    EXPECT_EQ(untouched.bindParam, 720u);
}

TEST_F(SysGraphTest, ModulesThatCannotBeJoinedEndTheProcess)
{
    // A sensor, module id 27, feeds the VPE. Its row in the module table has no bind capability
    // and no sender, so neither a hardware nor a software join is possible. Loading still
    // succeeds; the failure comes when the pipeline starts.
    const char wrongIni[] = "[ROOT]\nCOUNT = 1\nNAME_0 = VPE\n"
                            "[SNR]\nMOD = SNR\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 1\n"
                            "OUT_0 = SNR_OUT_0\n[SNR_OUT_0]\nPORT = 0\nFPS = 60\n"
                            "[VPE]\nMOD = VPE\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 0\n"
                            "IN_0 = VPE_IN_0\n[VPE_IN_0]\nPREV = SNR:OUT_0\nPORT = 0\nFPS = 60\n";
    Load(wrongIni);
    // The sensor is not part of the chain; the VPE's own input is enough to reach the failing
    // bind.
    std::vector<Sys *> chain = {Sys::FindObj("VPE")};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both messages are matched on the child's stderr, so its stdout is redirected there before
    // the start.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            Sys::StartPipeline(&chain);
        },
        "Error bind solution!\n.*ASSERT FAIL: .*sys_bind.cpp.*BindBlock");
}

}  // namespace
