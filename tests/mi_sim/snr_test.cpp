// The HDMI bridge on sensor pad 0: resolution list, pad and plane information,
// and the four bridge driver commands, as the virtual source changes.
#include <gtest/gtest.h>

#include "front_fixture.h"
#include "mi.h"

namespace {

// The tests talk to the bridge through the sensor calls only and change its input by rewriting the
// virtual source's control file. No wait stands between a change and the next query, so the driver
// has to follow the file on each call. Small helpers wrap the repeated queries, and this one
// reduces a result to its error number, with 0 for success, so that the expected errors can be
// written without their module part.
MI_U32 Number(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

// The start value 99 is none of the answers the tests expect, so a call that succeeds without
// writing is noticed.
MI_U32 Lock() {
    MI_U32 lock = 99;
    EXPECT_EQ(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_GET_LOCK, 4, &lock, MI_SNR_CMD_DIR_TO_USER), MI_SUCCESS);
    return lock;
}

// The plane is zeroed first, so a failed query gives an empty rectangle besides the reported
// failure.
MI_SYS_WindowRect_t CaptureRect() {
    MI_SNR_PlaneInfo_t plane{};
    EXPECT_EQ(MiSnrGetPlaneInfo(0, 0, &plane), MI_SUCCESS);
    return plane.stCapRect;
}

TEST(Snr, OffersItsResolutionList) {
    MI_U32 count = 0;
    ASSERT_EQ(MiSnrGetResCount(0, &count), MI_SUCCESS);
    ASSERT_GT(count, 0u);
    MI_SNR_Res_t res{};
    ASSERT_EQ(MiSnrGetRes(0, 0, &res), MI_SUCCESS);
    EXPECT_EQ(res.stOutputSize.u16Width, 1920);
    EXPECT_EQ(res.stOutputSize.u16Height, 1080);
    EXPECT_STREQ(res.strResDesc, "1920x1080@60fps");
    // The count itself is the first index past the end, and count - 1 below is the last one
    // accepted.
    EXPECT_EQ(Number(MiSnrGetRes(0, count, &res)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(MiSnrSetRes(0, static_cast<MI_U8>(count - 1)), MI_SUCCESS);
    // A missing SNR_RES reaches the driver as 255.
    EXPECT_EQ(Number(MiSnrSetRes(0, 255)), MI_ERR_ILLEGAL_PARAM);
}

TEST(Snr, PadIsAYuvBridgeOnFourMipiLanes) {
    // The capture rectangle checked below follows the source and is empty without one, so a source
    // must be present.
    fronttest::Plug(1920, 1080, 60);
    MI_SNR_PadInfo_t pad{};
    ASSERT_EQ(MiSnrGetPadInfo(0, &pad), MI_SUCCESS);
    EXPECT_EQ(pad.eIntfMode, MI_SYS_INTF_MODE_MIPI);
    EXPECT_EQ(pad.stMipiAttr.u32LaneNum, 4u);
    MI_SNR_PlaneInfo_t plane{};
    ASSERT_EQ(MiSnrGetPlaneInfo(0, 0, &plane), MI_SUCCESS);
    EXPECT_EQ(plane.eBayerId, MI_SYS_BAYER_ID_NONE);
    EXPECT_EQ(plane.ePixel, MI_SYS_PIXEL_FRAME_YUV422_YUYV);
    EXPECT_EQ(plane.stCapRect.u16Width, 1920);
    EXPECT_EQ(plane.stCapRect.u16Height, 1080);
}

TEST(Snr, BridgeFollowsTheSource) {
    fronttest::Unplug();
    // The lock word reads 0 without a usable source and 2 once one is connected.
    EXPECT_EQ(Lock(), 0u);
    EXPECT_EQ(CaptureRect().u16Width, 0);

    misim::HdmiSourceState state;
    state.connected = true;
    state.width = 1280;
    state.height = 720;
    state.hdcp = 3;
    state.signalFormat = 5;
    state.audioRate = 44100;
    state.audioBits = 24;
    state.audioChannels = 2;
    fronttest::WriteControl(misim::HdmiSourceFormat(state));
    // The very next pass of the monitor sees the change.
    EXPECT_EQ(Lock(), 2u);
    EXPECT_EQ(CaptureRect().u16Width, 1280);
    EXPECT_EQ(CaptureRect().u16Height, 720);
    MI_SNR_BridgeSignal_t signal{};
    // The size must match the signal record exactly; RefusesBadRequests shows that 16 is turned
    // down.
    ASSERT_EQ(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_GET_SIGNAL, 12, &signal, MI_SNR_CMD_DIR_TO_USER), MI_SUCCESS);
    EXPECT_EQ(signal.u32Format, 5u);
    EXPECT_EQ(signal.u8Channels, 2);
    EXPECT_EQ(signal.u8BitWidth, 24);
    EXPECT_EQ(signal.u32SampleRate, 44100u);
    // This command sends data to the driver, unlike the three queries. The value 0 is accepted and
    // 1 is refused.
    MI_U32 i2s = 0;
    EXPECT_EQ(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT, 4, &i2s, MI_SNR_CMD_DIR_TO_DRIVER), MI_SUCCESS);
    MI_U8 hdcp = 0;
    ASSERT_EQ(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_GET_HDCP, 1, &hdcp, MI_SNR_CMD_DIR_TO_USER), MI_SUCCESS);
    EXPECT_EQ(hdcp, 3);

    // The first three lines are valid, yet the last one voids the whole file. The bridge therefore
    // loses its lock and reports no HDCP. Since hdcp still holds 3 from the earlier query, the 0
    // checked below must come from the driver.
    fronttest::WriteControl("connected=1\nwidth=1280\nheight=720\nthis is not a control file\n");
    EXPECT_EQ(Lock(), 0u);
    ASSERT_EQ(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_GET_HDCP, 1, &hdcp, MI_SNR_CMD_DIR_TO_USER), MI_SUCCESS);
    EXPECT_EQ(hdcp, 0);
    fronttest::Unplug();
}

TEST(Snr, RefusesBadRequests) {
    MI_U32 word = 0;
    // Really 16 bytes long, so the oversized signal request names no more memory than there is.
    MI_U8 bytes[16] = {};
    struct Case {
        MI_U32 pad, cmd, size;
        void *data;
        MI_SNR_CmdDir_e dir;
        MI_U32 error;
    };
    // Each row departs from a valid request in one point: the pad, the command number, the
    // pointer, the size or the direction. The sizes show that too small and too large are both
    // refused, as with 2 for the lock word and 4 for the single HDCP byte.
    const Case kCases[] = {
        {1, MI_SNR_BRIDGE_CMD_GET_LOCK, 4, &word, MI_SNR_CMD_DIR_TO_USER, MI_ERR_INVALID_DEVID},
        {0, 4, 4, &word, MI_SNR_CMD_DIR_TO_USER, MI_ERR_NOT_SUPPORT},
        {0, MI_SNR_BRIDGE_CMD_GET_LOCK, 4, nullptr, MI_SNR_CMD_DIR_TO_USER, MI_ERR_NULL_PTR},
        {0, MI_SNR_BRIDGE_CMD_GET_LOCK, 2, &word, MI_SNR_CMD_DIR_TO_USER, MI_ERR_ILLEGAL_PARAM},
        {0, MI_SNR_BRIDGE_CMD_GET_SIGNAL, 16, bytes, MI_SNR_CMD_DIR_TO_USER, MI_ERR_ILLEGAL_PARAM},
        {0, MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT, 4, &word, MI_SNR_CMD_DIR_TO_USER, MI_ERR_ILLEGAL_PARAM},
        {0, MI_SNR_BRIDGE_CMD_GET_HDCP, 4, &word, MI_SNR_CMD_DIR_TO_USER, MI_ERR_ILLEGAL_PARAM},
    };
    word = 1;  // not I2S
    EXPECT_EQ(Number(MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT, 4, &word, MI_SNR_CMD_DIR_TO_DRIVER)),
              MI_ERR_NOT_SUPPORT);
    word = 0;
    for (const Case &c : kCases) {
        const MI_S32 rc = MiSnrDriverCommand(c.pad, c.cmd, c.size, c.data, c.dir);
        // Number drops the module part of the code, so it is checked here on its own.
        EXPECT_EQ(MI_ERR_MODULE(rc), static_cast<MI_U32>(MI_MODULE_ID_SNR)) << c.cmd;
        EXPECT_EQ(Number(rc), c.error) << "command " << c.cmd << " size " << c.size;
    }
    MI_SNR_PlaneInfo_t plane{};
    // The plane index, the pointer and the pad each have an error of their own.
    EXPECT_EQ(Number(MiSnrGetPlaneInfo(0, 1, &plane)), MI_ERR_INVALID_CHNID);
    EXPECT_EQ(Number(MiSnrGetPlaneInfo(0, 0, nullptr)), MI_ERR_NULL_PTR);
    EXPECT_EQ(Number(MiSnrEnable(3)), MI_ERR_INVALID_DEVID);
}

}  // namespace
