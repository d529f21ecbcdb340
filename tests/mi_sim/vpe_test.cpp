// Processing: capture bound to a channel whose ports each put out their own
// size and format, the stamp after scaling, rotation with the sensor's mirror
// and flip, and the errors of bad requests.
#include <gtest/gtest.h>

#include <sys/select.h>

#include <chrono>

#include "front_chain.h"
#include "sim/front/test_pattern.h"

namespace {

using mitest::Port;

// Drives processing channel 0 through the calls the tests share and judges what comes out of its
// ports. The picture tests start the channel on a 1280x720 source with the fixture's StartVpe, set
// up one or two ports, and look at frames taken either by a recording sink at an encoder input or
// by software through a descriptor. Frames are judged by size, by the stamp drawn into the picture
// or by one luma sample. The last test works on return codes alone. Since channel 0 is shared, it
// has to be gone before another test creates it.
const MI_SYS_ChnPort_t kVif0 = Port(MI_MODULE_ID_VIF, 0, 0, 0);
const MI_SYS_ChnPort_t kVpeIn = Port(MI_MODULE_ID_VPE, 0, 0, 0);

// Keeps only the error number of a return code, so that a comparison does not depend on the module
// packed in with it; success stays 0 and is not decoded.
MI_U32 Number(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

class VpeTest : public fronttest::FrontTest {
protected:
    void TearDown() override {
        // The result is ignored because a test may have destroyed the channel itself, in which
        // case this call only reports that there is none.
        MiVpeDestroyChannel(0);
        FrontTest::TearDown();
    }
};

TEST_F(VpeTest, PortsPutOutTheirSizeAndFormatWithTheStampInOrder) {
    StartVpe(1280, 720, MI_SYS_ROTATE_NONE);
    StartVpePort(0, 960, 540, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    StartVpePort(1, 640, 360, MI_SYS_PIXEL_FRAME_YUV422_UYVY);
    // Each port gets a sink at an encoder channel of its own, 0 and 1, so the pictures of the two
    // sizes are recorded apart.
    auto big = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    auto small = Record(Port(MI_MODULE_ID_VPE, 0, 0, 1), Port(MI_MODULE_ID_VENC, 0, 1, 0));
    ASSERT_TRUE(big->WaitFor(8, std::chrono::seconds(10)));
    ASSERT_TRUE(small->WaitFor(8, std::chrono::seconds(10)));
    fronttest::ExpectStampedPictures(*big, 960, 540, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    fronttest::ExpectStampedPictures(*small, 640, 360, MI_SYS_PIXEL_FRAME_YUV422_UYVY);
}

TEST_F(VpeTest, ResetPortTakesTheNewSize) {
    StartVpe(1280, 720, MI_SYS_ROTATE_NONE);
    StartVpePort(0, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(2, std::chrono::seconds(10)));
    ASSERT_EQ(MiVpeDisablePort(0, 0), MI_SUCCESS);
    StartVpePort(0, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    // Counted after the restart, so that pictures from before it cannot satisfy the wait: with 5
    // recorded, the sink must reach 8. The sink is not bound again, so its binding has to outlive
    // the port's disabling.
    const size_t before = sink->Bufs().size();
    ASSERT_TRUE(sink->WaitFor(before + 3, std::chrono::seconds(2)));
    EXPECT_EQ(sink->Bufs().back()->info.stFrameData.u16Width, 1280);
}

TEST_F(VpeTest, HalfTurnUndoesTheSensorsMirrorAndFlip) {
    // Rotation 2 turns the sensor's mirror and flip on and the channel by 180
    // degrees: the picture comes out upright, and readable.
    ASSERT_EQ(MiSnrSetOrientation(0, MI_TRUE, MI_TRUE), MI_SUCCESS);
    StartVpe(1280, 720, MI_SYS_ROTATE_180);
    StartVpePort(0, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(3, std::chrono::seconds(10)));
    misim::TestPatternStamp stamp;
    // The stamp reads only from an upright picture. Mirror and flip together make a half turn, and
    // the channel's 180 degrees complete the full one.
    EXPECT_TRUE(misim::ReadTestPatternFrame(sink->Bufs().back()->info.stFrameData, &stamp));
    ASSERT_EQ(MiSnrSetOrientation(0, MI_FALSE, MI_FALSE), MI_SUCCESS);
}

TEST_F(VpeTest, QuarterTurnSwapsTheSides) {
    StartVpe(1280, 720, MI_SYS_ROTATE_90);
    // Turned by 90 degrees, 1280x720 becomes 720x1280; asking the port for just that leaves
    // nothing to scale.
    StartVpePort(0, 720, 1280, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(2, std::chrono::seconds(10)));
    const MI_SYS_FrameData_t &frame = sink->Bufs().back()->info.stFrameData;
    EXPECT_EQ(frame.u16Width, 720);
    // The stamp band now runs down the right-hand side: not readable upright.
    misim::TestPatternStamp stamp;
    EXPECT_FALSE(misim::ReadTestPatternFrame(frame, &stamp));
}

TEST_F(VpeTest, CropsTakeTheirWindowOfThePicture) {
    // The test picture's colour bars end in black at the right; the left half
    // of the picture ends in the fourth bar, green (luma 112).
    struct Case {
        // Chooses where the window is set: on the channel, before the port starts, or on the port.
        bool channelCrop;
        // In pixels of the 1280x720 picture. The all-zero window stands for no crop, which is why
        // the first case still expects the black right edge.
        MI_SYS_WindowRect_t crop;
        int rightLuma;
    };
    const Case kCases[] = {
        {false, MI_SYS_WindowRect_t{}, 16},
        {false, MI_SYS_WindowRect_t{0, 0, 640, 720}, 112},
        {true, MI_SYS_WindowRect_t{0, 0, 640, 720}, 112},
    };
    // The rounds share the channel, the capture port and the sink's place, so each builds the
    // chain anew and takes it down at its end.
    for (const Case &c : kCases) {
        StartVpe(1280, 720, MI_SYS_ROTATE_NONE);
        if (c.channelCrop) {
            ASSERT_EQ(MiVpeSetChannelCrop(0, &c.crop), MI_SUCCESS);
        }
        StartVpePort(0, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
        if (!c.channelCrop) {
            // The port is already running here, so it is stopped while its window changes and
            // enabled again afterwards.
            ASSERT_EQ(MiVpeDisablePort(0, 0), MI_SUCCESS);
            ASSERT_EQ(MiVpeSetPortCrop(0, 0, &c.crop), MI_SUCCESS);
            ASSERT_EQ(MiVpeEnablePort(0, 0), MI_SUCCESS);
        }
        auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
        ASSERT_TRUE(sink->WaitFor(3, std::chrono::seconds(10)));
        const MI_SYS_FrameData_t &frame = sink->Bufs().back()->info.stFrameData;
        EXPECT_EQ(frame.u16Width, 640);
        const MI_U8 *luma = static_cast<const MI_U8 *>(frame.pVirAddr[0]);
        // Row 234, column 630 of the 640x360 output. Without a crop, column 630 shows column 1260
        // of the source, in the black bar; with the left half cropped it shows column 630, in the
        // green one. Rows are stepped by stride, which need not equal the width.
        const int y = luma[(360 * 65 / 100) * frame.u32Stride[0] + 630];
        // Scaling may shift a luma value a little, hence the tolerance of 6.
        EXPECT_NEAR(y, c.rightLuma, 6) << "crop " << c.crop.u16Width << (c.channelCrop ? " on the channel" : " on the port");
        // Both bindings, into the channel and out of its port, are undone before the channel goes,
        // so that the next round can bind the same ports again.
        MiSysUnbindPorts(&kVif0, &kVpeIn);
        const MI_SYS_ChnPort_t out = Port(MI_MODULE_ID_VPE, 0, 0, 0), tap = Port(MI_MODULE_ID_VENC, 0, 0, 0);
        MiSysUnbindPorts(&out, &tap);
        soc().DetachSink(misim::PortKey{MI_MODULE_ID_VENC, 0, 0, 0});
        MiVpeDestroyChannel(0);
        MiVifDisablePort(0, 0);
    }
}

TEST_F(VpeTest, SoftwareReceiversFetchPortPictures) {
    StartVpe(1280, 720, MI_SYS_ROTATE_NONE);
    StartVpePort(1, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    const MI_SYS_ChnPort_t out = Port(MI_MODULE_ID_VPE, 0, 0, 1);
    // No sink is bound in this test; the depth makes the port hold pictures for software to take.
    ASSERT_EQ(MiSysSetOutputDepth(&out, 8, 8), MI_SUCCESS);
    MI_S32 fd = -1;
    ASSERT_EQ(MI_SYS_GetFd(&out, &fd), MI_SUCCESS);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {2, 0};
    // A result of 1 means the descriptor became readable within two seconds, so the take below
    // must find a picture without waiting.
    ASSERT_EQ(select(fd + 1, &readable, nullptr, nullptr, &wait), 1);
    MI_SYS_BufInfo_t info{};
    MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
    ASSERT_EQ(MiSysTakeOutputBuffer(&out, &info, &handle), MI_SUCCESS);
    EXPECT_EQ(info.eBufType, MI_SYS_BUFDATA_FRAME);
    EXPECT_EQ(info.stFrameData.u16Width, 640);
    EXPECT_EQ(info.stFrameData.u32PlaneNum, 2u);
    EXPECT_EQ(static_cast<const MI_U8 *>(info.stFrameData.pVirAddr[1]),
              static_cast<const MI_U8 *>(info.stFrameData.pVirAddr[0]) + 640 * 360)
        << "the chroma plane follows the luma plane";
    misim::TestPatternStamp stamp;
    EXPECT_TRUE(misim::ReadTestPatternFrame(info.stFrameData, &stamp));
    // The time drawn into the picture must match the one carried beside it, which shows that the
    // buffer's stamp belongs to this very picture.
    EXPECT_EQ(stamp.pts, info.u64Pts);
    EXPECT_EQ(MiSysReturnOutputBuffer(handle), MI_SUCCESS);
    EXPECT_EQ(MiSysCloseFd(fd), MI_SUCCESS);
}

TEST_F(VpeTest, RefusesBadRequests) {
    MI_VPE_ChannelAttr_t attr{};
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_ILLEGAL_PARAM) << "zero size";
    // With a valid size, the next refusal can only come from the pixel format.
    attr.u16MaxW = 1920;
    attr.u16MaxH = 1080;
    attr.ePixFmt = static_cast<MI_SYS_PixelFormat_e>(99);
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_ILLEGAL_PARAM) << "unknown format";
    // The format is still the unknown one, so this also shows that the channel number is checked
    // before the attributes.
    EXPECT_EQ(Number(MiVpeCreateChannel(4, &attr)), MI_ERR_INVALID_CHNID);
    // Both creations of channel 0 failed, so neither may have left a channel behind.
    EXPECT_EQ(Number(MiVpeStartChannel(0)), MI_ERR_UNEXIST);
    attr.ePixFmt = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    ASSERT_EQ(MiVpeCreateChannel(0, &attr), MI_SUCCESS);
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_EXIST);
    EXPECT_EQ(Number(MiVpeSetChannelRotation(0, static_cast<MI_SYS_Rotate_e>(7))), MI_ERR_ILLEGAL_PARAM);

    struct Case {
        MI_VPE_PortMode_t mode;
        MI_U32 error;
    };
    // Each row is wrong in one respect: no width, a size far too large, an unknown format, a
    // compression mode. The last has an error of its own, as not supported rather than illegal.
    const Case kCases[] = {
        {{0, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, MI_SYS_COMPRESS_MODE_NONE}, MI_ERR_ILLEGAL_PARAM},
        {{65535, 65535, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, MI_SYS_COMPRESS_MODE_NONE}, MI_ERR_ILLEGAL_PARAM},
        {{1280, 720, static_cast<MI_SYS_PixelFormat_e>(-1), MI_SYS_COMPRESS_MODE_NONE}, MI_ERR_ILLEGAL_PARAM},
        {{1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, static_cast<MI_SYS_CompressMode_e>(1)},
         MI_ERR_NOT_SUPPORT},
    };
    for (const Case &c : kCases) {
        const MI_S32 rc = MiVpeSetPortMode(0, 0, &c.mode);
        EXPECT_EQ(Number(rc), c.error) << c.mode.u16Width << "x" << c.mode.u16Height;
        EXPECT_EQ(MI_ERR_MODULE(rc), static_cast<MI_U32>(MI_MODULE_ID_VPE));
    }
    MI_VPE_PortMode_t mode{};
    // A port number out of range gives the same error as a channel number out of range.
    EXPECT_EQ(Number(MiVpeGetPortMode(0, 4, &mode)), MI_ERR_INVALID_CHNID);
    ASSERT_EQ(MiVpeEnablePort(0, 0), MI_SUCCESS);
    // This mode is valid in itself, so only the enabled port can be the reason for the refusal.
    mode = {1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, MI_SYS_COMPRESS_MODE_NONE};
    EXPECT_EQ(Number(MiVpeSetPortMode(0, 0, &mode)), MI_ERR_NOT_PERM) << "enabled ports keep their mode";
    // Destroying succeeds although port 0 is still enabled; the second call then finds no channel.
    ASSERT_EQ(MiVpeDestroyChannel(0), MI_SUCCESS);
    EXPECT_EQ(Number(MiVpeDestroyChannel(0)), MI_ERR_UNEXIST);
}

}  // namespace
