// The processing module against the recording media library: the channel from
// the sensor pad or from its own keys, the sensor orientation for each
// rotation, the port order of start and stop, the restart of one port, and the
// settings the application resizes the chain with.
#include "recorder_fixture.h"

#include "vpe.h"

namespace videotest {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Each test loads a whole pipeline, runs vpe methods inside CallsOf, and compares the library
// calls recorded during them as text. The expected strings therefore pin argument values as well
// as call order.
class VpeTest : public RecorderTest {
protected:
    // moduleKeys replaces the whole default processing section instead of adding to it, so a key
    // left out is really absent from the ini text. Entries of outs become ports by position:
    // outs[1] is written as VPE_OUT_1 with PORT = 1. An empty outs keeps the single default
    // 1920x1080 output.
    Vpe *LoadVpe(const std::string &moduleKeys, const std::vector<std::string> &outs = {})
    {
        VideoKeys keys;
        keys.vpe = moduleKeys;
        if (!outs.empty())
            keys.vpeOuts = outs;
        Load(keys);
        return Find<Vpe>("VPE_CH0_DEV0");
    }
};

// The 1280x720 here differs from the 1920x1080 pad the tests set, so the created channel's size
// shows which source was used. VID_FMT must stay out, or the check for its missing-key message
// would pass without proving anything. The rotation test also needs the exact text "ROT = 0" in
// this string.
const char SensorKeys[] = "HDR_TYPE = 0\nIS_USE_SNR_FMT = 1\nROT = 0\n3DNR_LV = 2\nR_MOD = 2\n"
                          "CHN_PORT_MOD = 0\nSNR_ID = 0\nVID_W = 1280\nVID_H = 720\n";

TEST_F(VpeTest, SensorFormatTakesThePadsSizeAndFormatWithoutReadingVidFmt)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    // Without the key a read would say so.
    testing::internal::CaptureStdout();
    // Capture has to be on before this call, because the check is about key reads made while
    // loading. The default output section does contain VID_FMT, so reading that one prints no
    // message.
    Vpe *vpe = LoadVpe(SensorKeys);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("KEY VID_FMT")));
    std::string printed;
    std::vector<std::string> calls = CallsOf([&] { vpe->Init(); }, &printed);
    EXPECT_THAT(calls, Contains("MiVpeCreateChannel 0 1920x1080 fmt 0 hdr 0 snrbind 1 run 2 portmode 0"));
    EXPECT_THAT(printed, HasSubstr("lane num 4\n"));
    EXPECT_THAT(printed, HasSubstr("w  1920\n"));
    EXPECT_THAT(printed, HasSubstr("w  1080\n"));
    EXPECT_THAT(printed, HasSubstr("fmt  0\n"));

    // The sensor's format is the stored input format from now on.
    stVpeSettings_t setting;
    std::vector<stVpeOutSetting_t> outs;
    // Settings are fetched only after Init, since it is Init that asks the pad.
    vpe->GetSettings(setting, outs);
    EXPECT_EQ(setting.intInputFormat, 0);
}

TEST_F(VpeTest, OwnKeysGiveTheChannelSizeAndFormatWithoutAskingThePad)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Vpe *vpe = LoadVpe("HDR_TYPE = 0\nIS_USE_SNR_FMT = 0\nROT = 0\n3DNR_LV = 0\nR_MOD = 2\n"
                       "CHN_PORT_MOD = 0\nSNR_ID = 0\nVID_W = 1280\nVID_H = 720\nVID_FMT = 11\n");
    std::vector<std::string> calls = CallsOf([&] { vpe->Init(); });
    EXPECT_THAT(calls, Contains("MiVpeCreateChannel 0 1280x720 fmt 11 hdr 0 snrbind 1 run 2 portmode 0"));
    // The prefix covers both the pad and the plane query, yet leaves MiSnrSetOrientation allowed,
    // which Init calls in this mode too.
    EXPECT_THAT(calls, Not(Contains(HasSubstr("MiSnrGet"))));
}

TEST_F(VpeTest, RotationSetsTheSensorOrientationAndReachesTheChannelUnchanged)
{
    struct Case {
        int rot;
        const char *orientation;
    };
    // Rotation 1 flips, 3 mirrors and 2 does both. The value 7 lies outside 0 to 3: it gives the
    // plain orientation, but still arrives at the channel as 7.
    const Case cases[] = {
        {0, "MiSnrSetOrientation 0 mirror 0 flip 0"}, {1, "MiSnrSetOrientation 0 mirror 0 flip 1"},
        {2, "MiSnrSetOrientation 0 mirror 1 flip 1"}, {3, "MiSnrSetOrientation 0 mirror 1 flip 0"},
        {7, "MiSnrSetOrientation 0 mirror 0 flip 0"},
    };
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    for (const Case &c : cases) {
        std::string keys = SensorKeys;
        // The 7 is the length of "ROT = 0". If that text were missing from SensorKeys, find would
        // return npos and replace would throw.
        keys.replace(keys.find("ROT = 0"), 7, "ROT = " + std::to_string(c.rot));
        Vpe *vpe = LoadVpe(keys);
        ASSERT_NE(vpe, nullptr);
        std::vector<std::string> calls = CallsOf([&] { vpe->Init(); });
        EXPECT_THAT(calls, Contains(c.orientation)) << c.rot;
        EXPECT_THAT(calls, Contains("MiVpeSetChannelRotation 0 " + std::to_string(c.rot)));
    }
}

TEST_F(VpeTest, RunningModeOneLeavesTheChannelUnboundFromTheSensor)
{
    struct Case {
        const char *keys;
        const char *bind;
    };
    // In running mode 2 the recorded bind value is the pad number plus one: SNR_ID 0 gives 1 and
    // SNR_ID 2 gives 3. That keeps 0 free to mean unbound, as in the first case.
    const Case cases[] = {
        {"R_MOD = 1\nSNR_ID = 0\n", "snrbind 0 run 1"},
        {"R_MOD = 2\nSNR_ID = 0\n", "snrbind 1 run 2"},
        {"R_MOD = 2\nSNR_ID = 2\n", "snrbind 3 run 2"},
    };
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    for (const Case &c : cases) {
        Vpe *vpe = LoadVpe(std::string("HDR_TYPE = 0\nIS_USE_SNR_FMT = 1\nROT = 0\n3DNR_LV = 0\n"
                                       "CHN_PORT_MOD = 0\n") + c.keys);
        ASSERT_NE(vpe, nullptr);
        EXPECT_THAT(CallsOf([&] { vpe->Init(); }), Contains(HasSubstr(c.bind))) << c.keys;
    }
}

TEST_F(VpeTest, PortsStartInPortOrderAndStopBeforeTheChannel)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Vpe *vpe = LoadVpe("HDR_TYPE = 1\nIS_USE_SNR_FMT = 1\nROT = 0\n3DNR_LV = 2\nR_MOD = 2\n"
                       "CHN_PORT_MOD = 3\nSNR_ID = 0\n",
                       {"VID_FMT = 11\nVID_W = 1280\nVID_H = 720\n",
                        "VID_FMT = 0\nVID_W = 640\nVID_H = 360\n"});
    std::string printed;
    // ElementsAre demands the complete sequence, so one extra or reordered library call fails the
    // test. The pad is queried before the channel is created from its size, the channel starts
    // before its ports are touched, and each port is cropped, given its mode and enabled before
    // the next one begins.
    EXPECT_THAT(CallsOf([&] { vpe->Init(); }, &printed),
                ElementsAre("MiSnrGetPadInfo 0", "MiSnrGetPlaneInfo 0 0",
                            "MiSnrSetOrientation 0 mirror 0 flip 0",
                            "MiVpeCreateChannel 0 1920x1080 fmt 0 hdr 1 snrbind 1 run 2 portmode 3",
                            "MiVpeSetChannelParam 0 hdr 1 nr 2", "MiVpeSetChannelRotation 0 0",
                            "MiVpeSetChannelCrop 0 0,0,0x0", "MiVpeStartChannel 0",
                            "MiVpeSetPortCrop 0 0 0,0,0x0", "MiVpeGetPortMode 0 0",
                            "MiVpeSetPortMode 0 0 1280x720 fmt 11 compress 0", "MiVpeEnablePort 0 0",
                            "MiVpeSetPortCrop 0 1 0,0,0x0", "MiVpeGetPortMode 0 1",
                            "MiVpeSetPortMode 0 1 640x360 fmt 0 compress 0", "MiVpeEnablePort 0 1"));
    EXPECT_THAT(printed, HasSubstr("############........Vpe_StartPort......0  1....\n"));
    EXPECT_THAT(CallsOf([&] { vpe->Deinit(); }),
                ElementsAre("MiVpeDisablePort 0 0", "MiVpeDisablePort 0 1", "MiVpeStopChannel 0",
                            "MiVpeDestroyChannel 0"));
}

TEST_F(VpeTest, MissingSizesReachTheLibraryAs16BitValues)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Vpe *vpe = LoadVpe(SensorKeys, {"VID_FMT = 11\n"});
    // 65535 is what -1 becomes when narrowed to an unsigned 16-bit value. Init does not reject an
    // output without VID_W and VID_H; the port is still configured. The channel itself is
    // unaffected, as its size comes from the pad.
    EXPECT_THAT(CallsOf([&] { vpe->Init(); }),
                Contains("MiVpeSetPortMode 0 0 65535x65535 fmt 11 compress 0"));
}

TEST_F(VpeTest, ResetOutRestartsOnlyThatPortAndLeavesTheListForTheNextStart)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Vpe *vpe = LoadVpe(SensorKeys, {"VID_FMT = 11\nVID_W = 1920\nVID_H = 1080\n",
                                    "VID_FMT = 11\nVID_W = 640\nVID_H = 360\n"});
    CallsOf([&] { vpe->Init(); });
    stStreamInfo_t info = {0, 11, 1280, 720, 0};
    std::string printed;
    // The port is disabled before its mode changes and enabled again last. No call for port 1 or
    // for the channel may appear, so the other output keeps running.
    EXPECT_THAT(CallsOf([&] { vpe->ResetOut(0, info); }, &printed),
                ElementsAre("MiVpeDisablePort 0 0", "MiVpeSetPortCrop 0 0 0,0,0x0",
                            "MiVpeGetPortMode 0 0", "MiVpeSetPortMode 0 0 1280x720 fmt 11 compress 0",
                            "MiVpeEnablePort 0 0"));
    EXPECT_THAT(printed, HasSubstr("Vpe reset out to w 1280 h 720 format 11\n"));

    // A full stop and start brings port 0 back at 1920x1080, not 1280x720: ResetOut changes the
    // running port but not the stored settings. A size that must survive a restart goes through
    // SetSettings.
    CallsOf([&] { vpe->Deinit(); });
    EXPECT_THAT(CallsOf([&] { vpe->Init(); }),
                Contains("MiVpeSetPortMode 0 0 1920x1080 fmt 11 compress 0"));
}

TEST_F(VpeTest, SettingsComeOutInTableOrderAndGoBackWithTheOutputDescriptions)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    // All ten values differ, so two settings swapped on the way out cannot go unnoticed. For
    // example, SNR_ID = 6 must come back third and VID_FMT = 9 fourth.
    Vpe *vpe = LoadVpe("HDR_TYPE = 1\nIS_USE_SNR_FMT = 0\nROT = 2\n3DNR_LV = 3\nR_MOD = 4\n"
                       "CHN_PORT_MOD = 5\nSNR_ID = 6\nVID_W = 7\nVID_H = 8\nVID_FMT = 9\n",
                       {"VID_FMT = 11\nVID_W = 1920\nVID_H = 1080\n"});
    stVpeSettings_t setting;
    std::vector<stVpeOutSetting_t> outs;
    vpe->GetSettings(setting, outs);
    const int values[] = {setting.intHdrType,   setting.intUseSnrFormat, setting.intSensorPad,
                          setting.intInputFormat, setting.intRotation,   setting.int3dnrLevel,
                          setting.intRunningMode, setting.intChnPortMode, setting.intInputWidth,
                          setting.intInputHeight};
    EXPECT_THAT(values, ElementsAre(1, 0, 6, 9, 2, 3, 4, 5, 7, 8));
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].intPort, 0);
    EXPECT_EQ(outs[0].intFormat, 11);
    EXPECT_EQ(outs[0].intWidth, 1920);
    EXPECT_EQ(outs[0].intHeight, 1080);

    // As the application resizes port 0; an entry for a port the module lacks
    // describes nothing.
    outs[0].intWidth = 1280;
    outs[0].intHeight = 720;
    outs.push_back({5, 0, 320, 240});
    vpe->SetSettings(setting, outs);
    stStreamInfo_t info = {};
    // The encoder's input is linked to output 0 of this module, so asking it shows that
    // SetSettings updated the description a consumer sees, before any Init.
    ASSERT_EQ(Find<Sys>("VENC_CH0_DEV0")->GetInputStreamInfo(0, info), 0);
    EXPECT_EQ(info.streamType, 0u);
    EXPECT_EQ(info.format, 11u);
    EXPECT_EQ(info.width, 1280u);
    EXPECT_EQ(info.height, 720u);
    std::vector<std::string> calls = CallsOf([&] { vpe->Init(); });
    EXPECT_THAT(calls, Contains("MiVpeSetPortMode 0 0 1280x720 fmt 11 compress 0"));
    // Init walks the stored list, so the added entry is still started as port 5 although the ini
    // declares only one output.
    EXPECT_THAT(calls, Contains("MiVpeSetPortMode 0 5 320x240 fmt 0 compress 0"));
}

TEST_F(VpeTest, SensorInterfaceTheChannelCannotTakeEndsTheProcess)
{
    mirec::SensorPad pad = mirec::YuvBridge(1920, 1080, 1);
    pad.padInfo.eIntfMode = (MI_SYS_IntfMode_e)5;
    mirec::SetSensorPad(pad);
    Vpe *vpe = LoadVpe(SensorKeys);
    // EXPECT_DEATH runs the statement in a child process and matches its stderr, so
    // ConsoleToStderr has to come first within that same statement. Loading stays outside, which
    // ties the expected exit to Init.
    EXPECT_DEATH((ConsoleToStderr(), vpe->Init()), "ASSERT FAIL: .*vpe.cpp");
}

}  // namespace
}  // namespace videotest
