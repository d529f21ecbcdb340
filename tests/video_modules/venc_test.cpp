// The encoder module against the recording media library: the channel
// attributes for each codec and setting, the slice split, the input mode from
// the bind settings, the checked channel helpers, the device id that later binds
// use, the process-wide GOP and rate control, and the encoder's reset.
#include "recorder_fixture.h"

#include "venc.h"
#include "vpe.h"

namespace videotest {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The library's failure code for the encoder module; printed in hexadecimal it is the a0023010
// that the Deinit test looks for.
const MI_S32 Failed = MI_DEF_ERR(MI_MODULE_ID_VENC, MI_ERR_LEVEL_ERROR, MI_ERR_FAILED);

class VencTest : public RecorderTest {
protected:
    // Loads a pipeline with the given encoder keys and returns its first encoder. The default
    // input keys select plain frame mode, so tests about other settings see input source 0. Each
    // call replaces the pipeline of the call before, so an encoder from an earlier call must not
    // be used again.
    Venc *LoadVenc(const std::string &moduleKeys, const std::string &inKeys = "BIND_TYPE = 1\n")
    {
        VideoKeys keys;
        keys.venc = moduleKeys;
        keys.vencIn = inKeys;
        Load(keys);
        return Find<Venc>("VENC_CH0_DEV0");
    }
};

// EN_TYPE 12, 13 and 14 become library types 2, 3 and 4. BIT_RATE counts units of 1048576, so 4
// gives 4194304, stored as the fixed rate or as the maximum depending on the rate control. Without
// EN_FPS the rate is 30, hence the group of 60 in the second case. Type 14 takes neither GOP nor
// BIT_RATE; it has a quality instead and leaves frame output off.
TEST_F(VencTest, ChannelAttributesFollowTheCodecAndItsSettings)
{
    struct Case {
        const char *keys;
        const char *created;
    };
    const Case cases[] = {
        // H.264 leaves GOP and RC_MOD aside: twice the frame rate, variable rate.
        {"EN_TYPE = 12\nEN_FPS = 25\nBIT_RATE = 4\nGOP = 10\nRC_MOD = 1\n",
         "MiVencCreateChannel 0 type 2 max 1920x1080 pic 1920x1080 byframe 1 buf 0 profile 0 "
         "bframes 0 ref 0 rc 2 gop 50 fps 25/1 bitrate 0 maxbitrate 4194304 fluct 0 qp 48..20 q 0 "
         "stat 0"},
        {"EN_TYPE = 12\nBIT_RATE = 2\n",
         "MiVencCreateChannel 0 type 2 max 1920x1080 pic 1920x1080 byframe 1 buf 0 profile 0 "
         "bframes 0 ref 0 rc 2 gop 60 fps 30/1 bitrate 0 maxbitrate 2097152 fluct 0 qp 48..20 q 0 "
         "stat 0"},
        // H.265 without RC_MOD: constant rate.
        {"EN_TYPE = 13\nEN_FPS = 30\nBIT_RATE = 4\nGOP = 45\n",
         "MiVencCreateChannel 0 type 3 max 1920x1080 pic 1920x1080 byframe 1 buf 0 profile 0 "
         "bframes 0 ref 0 rc 8 gop 45 fps 30/1 bitrate 4194304 maxbitrate 0 fluct 0 qp 0..0 q 0 "
         "stat 0"},
        {"EN_TYPE = 13\nEN_FPS = 30\nBIT_RATE = 4\nGOP = 45\nRC_MOD = 0\n",
         "MiVencCreateChannel 0 type 3 max 1920x1080 pic 1920x1080 byframe 1 buf 0 profile 0 "
         "bframes 0 ref 0 rc 9 gop 45 fps 30/1 bitrate 0 maxbitrate 4194304 fluct 0 qp 48..20 q 0 "
         "stat 0"},
        {"EN_TYPE = 14\nEN_FPS = 10\nBIT_RATE = 4\nGOP = 45\n",
         "MiVencCreateChannel 0 type 4 max 1920x1080 pic 1920x1080 byframe 0 buf 0 profile 0 "
         "bframes 0 ref 0 rc 7 gop 0 fps 10/1 bitrate 0 maxbitrate 0 fluct 0 qp 0..0 q 30 stat 0"},
    };
    for (const Case &c : cases) {
        Venc *venc = LoadVenc(std::string("STREAM_W = 1920\nSTREAM_H = 1080\n") + c.keys);
        ASSERT_NE(venc, nullptr);
        // Creating the channel is the first library call of Init, and its record shows every
        // attribute at once.
        EXPECT_EQ(CallsOf([&] { venc->Init(); }).front(), c.created) << c.keys;
    }
}

// Rates above 2047 units do not fit a signed word; the library takes the
// unsigned product.
TEST_F(VencTest, HighBitRateReachesTheLibraryWhole)
{
    // 3000 * 1048576 is 3145728000, above the signed 32-bit limit of 2147483647 but within the
    // unsigned one. A rate of 2047 gives 2146435072, the last whole step that still fits a signed
    // word.
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 12\nBIT_RATE = 3000\n");
    EXPECT_THAT(CallsOf([&] { venc->Init(); }).front(), HasSubstr(" maxbitrate 3145728000 "));
}

// RC_MOD is left out, so the constant rate is announced. The patterns leave the source line number
// open, so edits to venc.cpp do not break the test.
TEST_F(VencTest, H265PrintsItsFrameOutputAndRateControl)
{
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 13\nBIT_RATE = 4\nGOP = 30\n");
    std::string printed;
    CallsOf([&] { venc->Init(); }, &printed);
    EXPECT_THAT(printed, testing::ContainsRegex("venc.cpp,[0-9]+,set bByFrame=true\n"));
    EXPECT_THAT(printed, testing::ContainsRegex("venc.cpp,[0-9]+,rc mod CBR\n"));
}

TEST_F(VencTest, JpegQualityIsCreatedAt30ThenSetTo50)
{
    Venc *venc = LoadVenc("STREAM_W = 640\nSTREAM_H = 480\nEN_TYPE = 14\nEN_FPS = 10\n");
    std::string printed;
    std::vector<std::string> calls = CallsOf([&] { venc->Init(); }, &printed);
    // The parameters are read before they are written, which is why the printed factor is still 30
    // while the channel ends up at 50. Both steps come before the input source is chosen and
    // receiving starts.
    EXPECT_THAT(calls, ElementsAre(HasSubstr("q 30 stat 0"), "MiVencGetJpegParam 0",
                                   "MiVencSetJpegParam 0 q 50", "MiVencGetDeviceId 0",
                                   "MiVencGetDeviceId 0", "MiVencSetInputSource 0 0",
                                   "MiVencStartReceiving 0"));
    EXPECT_THAT(printed, HasSubstr("Get u32Qfactor:30\n"));
}

// Any non-zero MULTI_SLICE turns frame output off, and the split call then follows with the row
// count. Each codec has its own split call and its own message; only the H.265 one says whether
// the split is on.
TEST_F(VencTest, MultiSliceTurnsFrameOutputOffAndSplitsSlices)
{
    struct Case {
        const char *keys;
        const char *split;
        const char *printed;
    };
    const Case cases[] = {
        {"EN_TYPE = 13\nMULTI_SLICE = 1\nSLICE_ROW_CNT = 4\n", "MiVencSetH265SliceSplit 0 enable 1 rows 4",
         "set intMultiSlice is true\n"},
        {"EN_TYPE = 12\nMULTI_SLICE = 1\nSLICE_ROW_CNT = 2\n", "MiVencSetH264SliceSplit 0 enable 1 rows 2",
         "set intMultiSlice\n"},
        // Only the low byte enables the split; the frame output is still off.
        {"EN_TYPE = 13\nMULTI_SLICE = 256\nSLICE_ROW_CNT = 4\n",
         "MiVencSetH265SliceSplit 0 enable 0 rows 4", "set intMultiSlice is false\n"},
    };
    for (const Case &c : cases) {
        Venc *venc = LoadVenc(std::string("STREAM_W = 1920\nSTREAM_H = 1080\nBIT_RATE = 4\nGOP = 30\n") +
                              c.keys);
        ASSERT_NE(venc, nullptr);
        std::string printed;
        std::vector<std::string> calls = CallsOf([&] { venc->Init(); }, &printed);
        EXPECT_THAT(calls.front(), HasSubstr("byframe 0")) << c.keys;
        EXPECT_THAT(calls, Contains(c.split)) << c.keys;
        EXPECT_THAT(printed, HasSubstr(c.printed)) << c.keys;
    }
    // Zero and a missing key must act alike: frame output stays on and neither codec's split call
    // is made.
    for (const char *single : {"MULTI_SLICE = 0\n", ""}) {
        Venc *venc = LoadVenc(std::string("STREAM_W = 1920\nSTREAM_H = 1080\nBIT_RATE = 4\n"
                                          "EN_TYPE = 12\n") + single);
        std::vector<std::string> calls = CallsOf([&] { venc->Init(); });
        EXPECT_THAT(calls.front(), HasSubstr("byframe 1")) << single;
        EXPECT_THAT(calls, Not(Contains(HasSubstr("SliceSplit")))) << single;
    }
}

// Bind type 16 selects the ring, and BIND_PARAM is compared with the encoder height of 1080: equal
// gives source 1, the whole frame, and 540 gives source 2, the half frame. With bind type 1 the
// parameter plays no part, so 1080 still gives source 0.
TEST_F(VencTest, BindSettingsOfTheInputChooseRingOrFrameMode)
{
    struct Case {
        const char *inKeys;
        const char *source;
        const char *printed;
    };
    const Case cases[] = {
        {"BIND_TYPE = 16\nBIND_PARAM = 1080\n", "MiVencSetInputSource 0 1",
         "Set ring one frame mode! Chn 0 height 1080 ret 0\n"},
        {"BIND_TYPE = 16\nBIND_PARAM = 540\n", "MiVencSetInputSource 0 2",
         "Set ring half frame mode! Chn 0 height 1080 ret 0\n"},
        {"BIND_TYPE = 1\nBIND_PARAM = 1080\n", "MiVencSetInputSource 0 0", "Set frame mode! ret 0\n"},
    };
    for (const Case &c : cases) {
        Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 12\nBIT_RATE = 4\n",
                              c.inKeys);
        ASSERT_NE(venc, nullptr);
        std::string printed;
        std::vector<std::string> calls = CallsOf([&] { venc->Init(); }, &printed);
        // The exact list also fixes the order: the input source is set after the channel exists
        // and before it starts receiving.
        EXPECT_THAT(calls, ElementsAre(HasSubstr("MiVencCreateChannel"), "MiVencGetDeviceId 0",
                                       "MiVencGetDeviceId 0", c.source, "MiVencStartReceiving 0"));
        // Printed in all three cases, ring modes included, so it refers to the frame output and
        // does not tell which input mode was chosen.
        EXPECT_THAT(printed, HasSubstr("Set frame bind mode!\n"));
        EXPECT_THAT(printed, HasSubstr(c.printed));
    }
}

// The device in the bind target is the one the library reported during Init. If that query fails
// the device is -1, which the record shows unsigned as 4294967295, and the start still goes on to
// bind.
TEST_F(VencTest, LaterBindsAddressTheEncoderThroughItsDevice)
{
    struct Case {
        MI_S32 deviceIdResult;
        const char *bind;
    };
    const Case cases[] = {
        {MI_SUCCESS, "MiSysBindPorts 7/0/0/0 2/3/0/0 30 30 16 1080"},
        {Failed, "MiSysBindPorts 7/0/0/0 2/4294967295/0/0 30 30 16 1080"},
    };
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    for (const Case &c : cases) {
        // In the first case the result is MI_SUCCESS, so the call works as usual and reports the
        // device set below.
        mirec::FailCall("MiVencGetDeviceId", c.deviceIdResult);
        // Set in both cases, so the second one proves that a failed query does not let the 3
        // through.
        mirec::SetVencDeviceId(3);
        Load(VideoKeys());
        std::vector<Sys *> chain = VideoChain();
        CallsOf([&] { Sys::StartPipeline(&chain); });
        // Keeps only the binds whose source is module 7, the processing module that feeds the
        // encoder.
        EXPECT_THAT(mirec::CallsStartingWith("MiSysBindPorts 7"), ElementsAre(c.bind));
        CallsOf([&] { Sys::StopPipeline(&chain); });
    }
}

// The first stop comes from Venc_StopChannel and the second from Venc_DestoryChannel, which stops
// the channel again before destroying it.
TEST_F(VencTest, DeinitStopsTwiceAndDestroysOnlyAfterASuccessfulStop)
{
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 12\nBIT_RATE = 4\n");
    EXPECT_THAT(CallsOf([&] { venc->Deinit(); }),
                ElementsAre("MiVencStopReceiving 0", "MiVencStopReceiving 0", "MiVencDestroyChannel 0"));

    // Now both stops fail. Each helper prints its own error, and the destroy helper returns before
    // MiVencDestroyChannel, so the channel is left in place.
    mirec::FailCall("MiVencStopReceiving", Failed);
    std::string printed;
    EXPECT_THAT(CallsOf([&] { venc->Deinit(); }, &printed),
                ElementsAre("MiVencStopReceiving 0", "MiVencStopReceiving 0"));
    EXPECT_THAT(printed, HasSubstr("[Venc_StopChannel "));
    EXPECT_THAT(printed, HasSubstr("[Venc_DestoryChannel "));
    EXPECT_THAT(printed, HasSubstr("]exec function failed, error:a0023010\n"));
}

// Compared with the JPEG test, the two parameter calls and one of the two device queries are gone:
// those belong to the creation helper, which returns at the error. Init does not look at that
// result and goes on to set the input source and start receiving.
TEST_F(VencTest, FailedCreationEndsTheHelperButInitCarriesOn)
{
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 14\nEN_FPS = 10\n");
    mirec::FailCall("MiVencCreateChannel", Failed);
    std::string printed;
    EXPECT_THAT(CallsOf([&] { venc->Init(); }, &printed),
                ElementsAre(HasSubstr("MiVencCreateChannel"), "MiVencGetDeviceId 0",
                            "MiVencSetInputSource 0 0", "MiVencStartReceiving 0"));
    EXPECT_THAT(printed, HasSubstr("[Venc_CreateChannel "));
    // Null attributes are refused with -1.
    EXPECT_EQ(Venc::Venc_CreateChannel(0, nullptr), -1);
}

TEST_F(VencTest, EncoderTypeOutsideTheThreeCodecsEndsTheProcess)
{
    // 15 is the first value above the accepted 12, 13 and 14.
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nEN_TYPE = 15\n");
    EXPECT_DEATH((ConsoleToStderr(), venc->Init()), "ASSERT FAIL: .*venc.cpp");
}

// GOP and rate control are shared by the whole process, not kept per encoder. The first encoder
// asks for 30 and mode 1, the second for 90 and mode 0; the second is loaded last, so both are
// created with group 90 and rate control 9.
TEST_F(VencTest, AllEncodersUseTheGopAndRateControlLoadedLast)
{
    VideoKeys keys;
    keys.venc = "STREAM_W = 640\nSTREAM_H = 360\nEN_TYPE = 13\nBIT_RATE = 1\nGOP = 30\nRC_MOD = 1\n";
    // The second encoder needs a processing output of its own at its size.
    keys.vpeOuts.push_back("VID_FMT = 11\nVID_W = 320\nVID_H = 180\n");
    keys.venc1 = "STREAM_W = 320\nSTREAM_H = 180\nEN_TYPE = 13\nBIT_RATE = 1\nGOP = 90\nRC_MOD = 0\n";
    Load(keys);
    for (const char *name : {"VENC_CH0_DEV0", "VENC_CH1_DEV0"}) {
        Venc *venc = Find<Venc>(name);
        ASSERT_NE(venc, nullptr);
        EXPECT_THAT(CallsOf([&] { venc->Init(); }).front(), HasSubstr("rc 9 gop 90 ")) << name;
    }
}

// Settings can be read back and replaced on a loaded encoder without loading the pipeline again.
TEST_F(VencTest, SettingsComeOutInOrderAndDescribeOutputPortZero)
{
    Venc *venc = LoadVenc("STREAM_W = 1920\nSTREAM_H = 1080\nBIT_RATE = 4\nEN_TYPE = 13\nEN_FPS = 25\n"
                          "MULTI_SLICE = 1\nSLICE_ROW_CNT = 2\n");
    // The consumer's input is described by the encoder's output port, so asking the sink shows
    // what the encoder announces.
    Sys *sink = Find<Sys>("SINK");
    stStreamInfo_t info = {};
    ASSERT_EQ(sink->GetInputStreamInfo(0, info), 0);
    EXPECT_EQ(info.streamType, 1u);
    EXPECT_EQ(info.format, 13u);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);

    stVencSettings_t setting;
    venc->GetSettings(setting);
    // Each setting in the key block has a different value except for one pair that could not be
    // confused by the order check: a swap of two fields would show.
    const int values[] = {setting.intStreamWidth, setting.intStreamHeight, setting.intBitRate,
                          setting.intEncodeType,  setting.intFps,          setting.intMultiSlice,
                          setting.intSliceRowCnt};
    EXPECT_THAT(values, ElementsAre(1920, 1080, 4, 13, 25, 1, 2));

    setting.intStreamWidth = 1280;
    setting.intStreamHeight = 720;
    setting.intEncodeType = 12;
    // The new codec and size show in the port description at once, without a start. The channel
    // itself takes them at the next Init, where EN_TYPE 12 gives library type 2.
    venc->SetSettings(setting);
    ASSERT_EQ(sink->GetInputStreamInfo(0, info), 0);
    EXPECT_EQ(info.streamType, 1u);
    EXPECT_EQ(info.format, 12u);
    EXPECT_EQ(info.width, 1280u);
    EXPECT_EQ(info.height, 720u);
    EXPECT_THAT(CallsOf([&] { venc->Init(); }).front(), HasSubstr("type 2 max 1280x720 pic 1280x720"));
}

// The application's resize on a resolution change: processing port 0, the
// encoder and its ring height, applied at the next start of the chain.
TEST_F(VencTest, ResizedChainStartsAtTheNewSizeWithTheNewRingHeight)
{
    mirec::SetSensorPad(mirec::YuvBridge(1280, 720, 1));
    Load(VideoKeys());
    Vpe *vpe = Find<Vpe>("VPE_CH0_DEV0");
    Venc *venc = Find<Venc>("VENC_CH0_DEV0");
    stVpeSettings_t vpeSetting;
    std::vector<stVpeOutSetting_t> outs;
    // Settings are read, changed in the size fields alone and written back, so the values not
    // touched here keep what was loaded. The encoder below is handled the same way.
    vpe->GetSettings(vpeSetting, outs);
    outs[0].intWidth = 1280;
    outs[0].intHeight = 720;
    vpe->SetSettings(vpeSetting, outs);
    stVencSettings_t vencSetting;
    venc->GetSettings(vencSetting);
    vencSetting.intStreamWidth = 1280;
    vencSetting.intStreamHeight = 720;
    venc->SetSettings(vencSetting);
    stModInputInfo_t in;
    venc->GetInputPortInfo(0, in);
    // The ring height has to follow the encoder height: 720 against 720 gives source 1, the
    // whole-frame ring. Left at 1080 it would give source 2, as the reset test below shows.
    in.bindParam = 720;
    venc->UpdateInputPortInfo(0, in);

    std::vector<Sys *> chain = VideoChain();
    std::vector<std::string> calls = CallsOf([&] { Sys::StartPipeline(&chain); });
    // The new sizes must reach all three places in this one start: the processing port, the
    // encoder channel and, as the last number of the bind, the ring height.
    EXPECT_THAT(calls, Contains("MiVpeSetPortMode 0 0 1280x720 fmt 11 compress 0"));
    EXPECT_THAT(calls, Contains(HasSubstr("type 2 max 1280x720 pic 1280x720")));
    EXPECT_THAT(calls, Contains("MiVencSetInputSource 0 1"));
    EXPECT_THAT(calls, Contains("MiSysBindPorts 7/0/0/0 2/0/0/0 30 30 16 720"));
    CallsOf([&] { Sys::StopPipeline(&chain); });
}

// Asking for a new input description at the sink travels back up the running chain: the encoder
// takes the wanted output, and the processing port that feeds it takes the same size.
TEST_F(VencTest, ResetOutRebuildsTheEncoderAndResizesTheFeedingPort)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Load(VideoKeys());
    std::vector<Sys *> chain = VideoChain();
    // The chain has to be running first, because the reset takes apart binds and a channel that a
    // start has made.
    CallsOf([&] { Sys::StartPipeline(&chain); });
    Sys *sink = Find<Sys>("SINK");
    stStreamInfo_t wanted = {1, 13, 1280, 720, 0};
    std::string printed;
    std::vector<std::string> calls =
        CallsOf([&] { EXPECT_EQ(sink->UpdateInputStreamInfo(0, wanted), 0); }, &printed);
    // The consumer is unbound first and bound again last, so it is detached while the encoder is
    // rebuilt. The feeding port is unbound before it is disabled and resized, then bound again
    // before the encoder is destroyed and created anew. The ring height stays at 1080 while the
    // encoder is now 720 high, so the input source becomes 2.
    EXPECT_THAT(
        calls,
        ElementsAre("UnBindBlock SINK_IN_0", "MiSysUnbindPorts 7/0/0/0 2/0/0/0",
                    "MiVpeDisablePort 0 0", "MiVpeSetPortCrop 0 0 0,0,0x0", "MiVpeGetPortMode 0 0",
                    "MiVpeSetPortMode 0 0 1280x720 fmt 11 compress 0", "MiVpeEnablePort 0 0",
                    "MiSysBindPorts 7/0/0/0 2/0/0/0 30 30 16 1080", "MiVencStopReceiving 0",
                    "MiVencStopReceiving 0", "MiVencDestroyChannel 0",
                    HasSubstr("MiVencCreateChannel 0 type 3 max 1280x720 pic 1280x720"),
                    "MiVencGetDeviceId 0", "MiVencGetDeviceId 0", "MiVencSetInputSource 0 2",
                    "MiVencStartReceiving 0", "BindBlock SINK_IN_0"));
    EXPECT_THAT(printed, HasSubstr("Venc reset out to w 1280 h 720 type 1 format 13\n"));
    // The wanted format 13 applies to the encoder's output only: its input keeps format 11 and
    // changes just in size.
    stStreamInfo_t feed = {};
    ASSERT_EQ(Find<Sys>("VENC_CH0_DEV0")->GetInputStreamInfo(0, feed), 0);
    EXPECT_EQ(feed.format, 11u);
    EXPECT_EQ(feed.width, 1280u);
    EXPECT_EQ(feed.height, 720u);
    CallsOf([&] { Sys::StopPipeline(&chain); });
}

}  // namespace
}  // namespace videotest
