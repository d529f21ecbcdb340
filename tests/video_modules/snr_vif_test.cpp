// The bridge and video-input modules against the recording media library: the
// resolution choice, the HDR plane mode, the device attributes for each pad
// interface and the size and format of each capture port.
#include "recorder_fixture.h"

#include "snr.h"
#include "vif.h"

namespace videotest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Adds nothing to the fixture; the separate name only groups the bridge tests.
class SnrTest : public RecorderTest {};

// The key is reduced to a switch: 3 gives the same plane mode 1 as 1 does, while 0 and the -1 of a
// missing key give 0. The mode is the first library call of Init, so front() is enough to check
// it.
TEST_F(SnrTest, HdrTypeAboveZeroTurnsThePlaneModeOn)
{
    struct Case {
        const char *hdrKey;
        const char *expected;
    };
    const Case cases[] = {
        {"HDR_TYPE = 0\n", "MiSnrSetPlaneMode 0 0"},
        {"", "MiSnrSetPlaneMode 0 0"},  // missing: -1
        {"HDR_TYPE = 1\n", "MiSnrSetPlaneMode 0 1"},
        {"HDR_TYPE = 3\n", "MiSnrSetPlaneMode 0 1"},
    };
    // The third argument is the number of resolutions the pad offers. With one, SNR_RES = 0 is the
    // only valid choice.
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    for (const Case &c : cases) {
        VideoKeys keys;
        keys.snr = std::string(c.hdrKey) + "SNR_ID = 0\nSNR_RES = 0\n";
        Load(keys);
        Snr *snr = Find<Snr>("SNR");
        // Find already reports a missing module but still returns null, so the test has to stop
        // before Init is called on it.
        ASSERT_NE(snr, nullptr);
        EXPECT_EQ(CallsOf([&] { snr->Init(); }).front(), c.expected) << c.hdrKey;
    }
}

TEST_F(SnrTest, ListsEveryResolutionThenSelectsAndEnablesTheChosenOne)
{
    // Four resolutions make index 3 the last valid one. Init asks for the count, reads entries 0
    // to 3 in order, and only then selects and enables.
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 4));
    VideoKeys keys;
    keys.snr = "HDR_TYPE = 0\nSNR_ID = 0\nSNR_RES = 3\n";
    Load(keys);
    Snr *snr = Find<Snr>("SNR");
    std::string printed;
    EXPECT_THAT(CallsOf([&] { snr->Init(); }, &printed),
                ElementsAre("MiSnrSetPlaneMode 0 0", "MiSnrGetResCount 0", "MiSnrGetRes 0 0",
                            "MiSnrGetRes 0 1", "MiSnrGetRes 0 2", "MiSnrGetRes 0 3",
                            "MiSnrSetRes 0 3", "MiSnrEnable 0"));
    // Index 2 is not the chosen resolution, so this line shows that the listing prints the other
    // entries too.
    EXPECT_THAT(printed, HasSubstr("Snr index 2, Crop(0,0,1920,1080), outputsize(1920,1080), "
                                   "maxfps 60, minfps 1, ResDesc res2\n"));
    EXPECT_THAT(printed, HasSubstr("Snr You choose sensor res is 3\n"));

    // Deinit makes a single library call and still knows the chosen index. In the start that
    // follows, call 6 is the selection: plane mode is 0, the count is 1 and the four reads are 2
    // to 5.
    EXPECT_THAT(CallsOf([&] { snr->Deinit(); }, &printed), ElementsAre("MiSnrDisable 0"));
    EXPECT_THAT(printed, HasSubstr("Snr delinit 3\n"));
    // Every start reads the stored settings again.
    EXPECT_EQ(CallsOf([&] { snr->Init(); }).at(6), "MiSnrSetRes 0 3");
}

// A driver offering more resolutions than an 8-bit index counts still gets
// each listed once, and the start goes on.
TEST_F(SnrTest, LongResolutionListIsWalkedToItsEnd)
{
    // With 300 entries an 8-bit index would wrap from 255 to 0 and never reach the count, so the
    // walk would not end.
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 300));
    Load(VideoKeys());
    Snr *snr = Find<Snr>("SNR");
    std::vector<std::string> calls = CallsOf([&] { snr->Init(); });
    // The space at the end of the prefix keeps MiSnrGetResCount out of the count, which would
    // otherwise be 301.
    EXPECT_EQ(mirec::CallsStartingWith("MiSnrGetRes ").size(), 300u);
    // Checks only that the last entry was read and that the start went on to select and enable
    // resolution 0; the order is not checked here.
    EXPECT_THAT(calls, testing::IsSupersetOf({"MiSnrGetRes 0 299", "MiSnrSetRes 0 0", "MiSnrEnable 0"}));
}

// Index 4 of 4 is the first one out of range, so this pins the limit itself: the index must be
// below the count.
TEST_F(SnrTest, IndexTheBridgeDoesNotOfferEndsTheProcess)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 4));
    VideoKeys keys;
    keys.snr = "HDR_TYPE = 0\nSNR_ID = 0\nSNR_RES = 4\n";
    Load(keys);
    Snr *snr = Find<Snr>("SNR");
    // EXPECT_DEATH runs the statement in a child process and matches only its standard error. The
    // message goes to standard output, so ConsoleToStderr has to come first, and the redirection
    // does not touch the parent.
    EXPECT_DEATH((ConsoleToStderr(), snr->Init()), "Snr choice err res 4 > =cnt 4\n");
}

TEST_F(SnrTest, PadThatCannotCountItsResolutionsOffersNone)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 4));
    // The pad does offer four resolutions, but the failed call leaves the count at 0. Even the
    // default index 0 is then out of range, and Init ends the process as it does for an index that
    // is too high.
    mirec::FailCall("MiSnrGetResCount",
                    MI_DEF_ERR(MI_MODULE_ID_SNR, MI_ERR_LEVEL_ERROR, MI_ERR_FAILED));
    Load(VideoKeys());
    Snr *snr = Find<Snr>("SNR");
    EXPECT_DEATH((ConsoleToStderr(), snr->Init()), "Snr choice err res 0 > =cnt 0\n");
}

// The bridge is started by Sys::Begin and stopped by Sys::End, not together with the modules of
// the chain.
TEST_F(SnrTest, FrameworkInitialisesTheBridgeAtBeginAndStopsItAtEnd)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 2));
    Load(VideoKeys());
    std::vector<Sys *> chain = VideoChain();
    std::map<std::string, Sys *> excluded = Excluded(chain);
    // Load cleared the record, so this shows that building the chain and the excluded map makes no
    // bridge call.
    EXPECT_THAT(mirec::CallsStartingWith("MiSnr"), testing::IsEmpty());
    CallsOf([&] { Sys::Begin(excluded); });
    EXPECT_THAT(mirec::CallsStartingWith("MiSnrEnable"), ElementsAre("MiSnrEnable 0"));
    // The video input is in the chain, so Begin must leave it alone.
    EXPECT_THAT(mirec::CallsStartingWith("MiVif"), testing::IsEmpty());
    CallsOf([&] { Sys::End(excluded); });
    EXPECT_THAT(mirec::CallsStartingWith("MiSnr"), ElementsAre("MiSnrDisable 0"));
}

// Like SnrTest, only a name to group the video-input tests under.
class VifTest : public RecorderTest {};

// With the user format, the output size is the smaller of the wanted size and the sensor's:
// 1280x720 stays, 3840x2160 is cut to 1920x1080. With USE_SNR_FMT = 1 both size and format come
// from the sensor. The capture area is the full sensor picture in each case.
TEST_F(VifTest, PortTakesTheUserFormatWithinTheSensorSizeOrTheSensorsOwnPicture)
{
    // Differs from the plain bridge in these two plane fields only, so the change from format 0 to
    // 34 in the last case comes from them.
    mirec::SensorPad bayer = mirec::YuvBridge(1920, 1080, 1);
    bayer.planeInfo.eBayerId = MI_SYS_BAYER_ID_BG;
    bayer.planeInfo.ePrecision = MI_SYS_DATA_PRECISION_10BPP;
    struct Case {
        const char *portKeys;
        mirec::SensorPad pad;
        const char *expected;
    };
    const Case cases[] = {
        {"USE_SNR_FMT = 0\nUSER_FMT = 11\nVID_W = 1280\nVID_H = 720\n",
         mirec::YuvBridge(1920, 1080, 1),
         "MiVifSetPortAttr 0 0 cap 0,0,1920x1080 out 1280x720 fmt 11 fps 0 capsel 0 scan 0"},
        {"USE_SNR_FMT = 0\nUSER_FMT = 11\nVID_W = 3840\nVID_H = 2160\n",
         mirec::YuvBridge(1920, 1080, 1),
         "MiVifSetPortAttr 0 0 cap 0,0,1920x1080 out 1920x1080 fmt 11 fps 0 capsel 0 scan 0"},
        // Missing limits are -1: as unsigned sizes they never limit.
        {"USE_SNR_FMT = 0\nUSER_FMT = 11\n", mirec::YuvBridge(1280, 720, 1),
         "MiVifSetPortAttr 0 0 cap 0,0,1280x720 out 1280x720 fmt 11 fps 0 capsel 0 scan 0"},
        {"USE_SNR_FMT = 1\n", mirec::YuvBridge(1920, 1080, 1),
         "MiVifSetPortAttr 0 0 cap 0,0,1920x1080 out 1920x1080 fmt 0 fps 0 capsel 0 scan 0"},
        {"USE_SNR_FMT = 1\n", bayer,
         "MiVifSetPortAttr 0 0 cap 0,0,1920x1080 out 1920x1080 fmt 34 fps 0 capsel 0 scan 0"},
    };
    for (const Case &c : cases) {
        // Init reads the pad and plane information from the library, so the pad of each case must
        // be in place before it.
        mirec::SetSensorPad(c.pad);
        VideoKeys keys;
        keys.vifOut = c.portKeys;
        Load(keys);
        Vif *vif = Find<Vif>("VIF_CH0_DEV0");
        ASSERT_NE(vif, nullptr);
        EXPECT_THAT(CallsOf([&] { vif->Init(); }), testing::Contains(c.expected)) << c.portKeys;
    }
}

// A module learns its input format from the port that feeds it, so the question goes to the
// processing module while the keys set the capture port. With the sensor's format the user's size
// and format are ignored and the description is all zero.
TEST_F(VifTest, PortDescriptionIsTheUserFormatOrLeftEmptyForTheSensorFormat)
{
    struct Case {
        const char *portKeys;
        stStreamInfo_t expected;
    };
    const Case cases[] = {
        {"USE_SNR_FMT = 0\nUSER_FMT = 11\nVID_W = 1280\nVID_H = 720\n", {0, 11, 1280, 720, 0}},
        {"USE_SNR_FMT = 1\nUSER_FMT = 11\nVID_W = 1280\nVID_H = 720\n", {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        VideoKeys keys;
        keys.vifOut = c.portKeys;
        Load(keys);
        // Filled with nines so that the zeros expected in the second case must really be written,
        // not just left over.
        stStreamInfo_t info = {9, 9, 9, 9, 9};
        ASSERT_EQ(Find<Sys>("VPE_CH0_DEV0")->GetInputStreamInfo(0, info), 0);
        EXPECT_EQ(info.streamType, c.expected.streamType);
        EXPECT_EQ(info.format, c.expected.format);
        EXPECT_EQ(info.width, c.expected.width);
        EXPECT_EQ(info.height, c.expected.height);
    }
}

// Only BT656 passes its clock edge and sync codes on to the device, and it alone gets capture
// selection 3. HDR_TYPE = 2 and WORK_MOD = 1 reach the device attributes unchanged for each
// interface.
TEST_F(VifTest, DeviceAttributesFollowThePadInterface)
{
    mirec::SensorPad bt656 = mirec::YuvBridge(720, 480, 1);
    bt656.padInfo.eIntfMode = MI_SYS_INTF_MODE_BT656;
    bt656.padInfo.stBt656Attr.eClkEdge = MI_SYS_CLK_EDGE_DOUBLE;
    bt656.padInfo.stBt656Attr.stSyncCode = {1, 2, 3, 4, 5, 6};
    mirec::SensorPad bt1120 = mirec::YuvBridge(720, 480, 1);
    bt1120.padInfo.eIntfMode = MI_SYS_INTF_MODE_BT1120_STANDARD;
    // Set on purpose although the expected call says edge 0: it shows that BT1120 ignores the
    // value.
    bt1120.padInfo.stBt656Attr.eClkEdge = MI_SYS_CLK_EDGE_DOUBLE;
    struct Case {
        mirec::SensorPad pad;
        const char *devAttr;
        const char *capture;
    };
    const Case cases[] = {
        {mirec::YuvBridge(720, 480, 1), "MiVifSetDevAttr 0 intf 4 work 1 hdr 2 edge 0 sync 0,0,0,0,0,0 order 0",
         "capsel 0 scan 0"},
        {bt1120, "MiVifSetDevAttr 0 intf 2 work 1 hdr 2 edge 0 sync 0,0,0,0,0,0 order 0",
         "capsel 0 scan 0"},
        {bt656, "MiVifSetDevAttr 0 intf 0 work 1 hdr 2 edge 2 sync 1,2,3,4,5,6 order 0",
         "capsel 3 scan 0"},
    };
    for (const Case &c : cases) {
        mirec::SetSensorPad(c.pad);
        VideoKeys keys;
        keys.vif = "HDR_TYPE = 2\nSNR_ID = 0\nWORK_MOD = 1\n";
        Load(keys);
        Vif *vif = Find<Vif>("VIF_CH0_DEV0");
        std::vector<std::string> calls = CallsOf([&] { vif->Init(); });
        // The fixed positions below rely on this count: call 2 sets the device attributes and call
        // 4 the port attributes. A different number of calls ends the test before a wrong index is
        // read.
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(calls[2], c.devAttr);
        EXPECT_THAT(calls[4], testing::EndsWith(c.capture));
    }
}

TEST_F(VifTest, InterfaceTheVideoInputCannotTakeEndsTheProcess)
{
    mirec::SensorPad pad = mirec::YuvBridge(1920, 1080, 1);
    // The attribute test covers modes 0, 2 and 4; with mode 3 Init must stop at an assertion in
    // vif.cpp instead of setting up the device.
    pad.padInfo.eIntfMode = (MI_SYS_IntfMode_e)3;
    mirec::SetSensorPad(pad);
    Load(VideoKeys());
    Vif *vif = Find<Vif>("VIF_CH0_DEV0");
    EXPECT_DEATH((ConsoleToStderr(), vif->Init()), "ASSERT FAIL: .*vif.cpp");
}

TEST_F(VifTest, DeviceComesUpBeforeItsPortsAndGoesAfterThem)
{
    mirec::SetSensorPad(mirec::YuvBridge(1920, 1080, 1));
    Load(VideoKeys());
    Vif *vif = Find<Vif>("VIF_CH0_DEV0");
    // Kept in a variable because the start after Deinit must make exactly the same calls as the
    // first one. The sensor is read again too, so nothing is carried over from the earlier start.
    const auto expected = ElementsAre(
        "MiSnrGetPadInfo 0", "MiSnrGetPlaneInfo 0 0",
        "MiVifSetDevAttr 0 intf 4 work 0 hdr 0 edge 0 sync 0,0,0,0,0,0 order 0", "MiVifEnableDev 0",
        "MiVifSetPortAttr 0 0 cap 0,0,1920x1080 out 1920x1080 fmt 0 fps 0 capsel 0 scan 0",
        "MiVifEnablePort 0 0");
    EXPECT_THAT(CallsOf([&] { vif->Init(); }), expected);
    EXPECT_THAT(CallsOf([&] { vif->Deinit(); }),
                ElementsAre("MiVifDisablePort 0 0", "MiVifDisableDev 0"));
    EXPECT_THAT(CallsOf([&] { vif->Init(); }), expected);
}

}  // namespace
}  // namespace videotest
