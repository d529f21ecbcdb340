// Processing: capture bound to a channel whose ports each put out their own
// size and format, the stamp after scaling, rotation with the sensor's mirror
// and flip, and the errors of bad requests.
#include <gtest/gtest.h>

#include <chrono>

#include "front_chain.h"
#include "sim/test_pattern.h"

namespace {

using mitest::Port;

const MI_SYS_ChnPort_t kVif0 = Port(MI_MODULE_ID_VIF, 0, 0, 0);
const MI_SYS_ChnPort_t kVpeIn = Port(MI_MODULE_ID_VPE, 0, 0, 0);

MI_U32 Number(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

class VpeTest : public fronttest::FrontTest {
protected:
    void TearDown() override {
        MiVpeDestroyChannel(0);
        FrontTest::TearDown();
    }

    // Capture at 1920x1080 bound to channel 0, created and started.
    void StartChain(MI_SYS_Rotate_e rotation) {
        fronttest::Plug(1920, 1080, 30);
        StartVifPort(0, fronttest::VifPortAttr(1920, 1080, 1920, 1080, MI_SYS_PIXEL_FRAME_YUV422_YUYV));
        MI_VPE_ChannelAttr_t attr{};
        attr.u16MaxW = 1920;
        attr.u16MaxH = 1080;
        attr.ePixFmt = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
        attr.u32SensorBindId = 1;
        ASSERT_EQ(MiVpeCreateChannel(0, &attr), MI_SUCCESS);
        MI_VPE_ChannelParam_t param{};
        ASSERT_EQ(MiVpeSetChannelParam(0, &param), MI_SUCCESS);
        ASSERT_EQ(MiVpeSetChannelRotation(0, rotation), MI_SUCCESS);
        const MI_SYS_WindowRect_t none{};
        ASSERT_EQ(MiVpeSetChannelCrop(0, &none), MI_SUCCESS);
        ASSERT_EQ(MiVpeStartChannel(0), MI_SUCCESS);
        ASSERT_EQ(MiSysBindPorts(&kVif0, &kVpeIn, 30, 30, MI_SYS_BIND_TYPE_FRAME_BASE, 0), MI_SUCCESS);
    }

    // Configures and enables a port the way the processing module does.
    void StartPort(MI_U32 port, MI_U16 w, MI_U16 h, MI_SYS_PixelFormat_e format) {
        const MI_SYS_WindowRect_t none{};
        ASSERT_EQ(MiVpeSetPortCrop(0, port, &none), MI_SUCCESS);
        MI_VPE_PortMode_t mode{};
        ASSERT_EQ(MiVpeGetPortMode(0, port, &mode), MI_SUCCESS);
        mode.u16Width = w;
        mode.u16Height = h;
        mode.ePixelFormat = format;
        mode.eCompressMode = MI_SYS_COMPRESS_MODE_NONE;
        ASSERT_EQ(MiVpeSetPortMode(0, port, &mode), MI_SUCCESS);
        ASSERT_EQ(MiVpeEnablePort(0, port), MI_SUCCESS);
    }
};

TEST_F(VpeTest, PortsPutOutTheirSizeAndFormatWithTheStampInOrder) {
    StartChain(MI_SYS_ROTATE_NONE);
    StartPort(0, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    StartPort(1, 640, 360, MI_SYS_PIXEL_FRAME_YUV422_UYVY);
    auto big = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    auto small = Record(Port(MI_MODULE_ID_VPE, 0, 0, 1), Port(MI_MODULE_ID_VENC, 0, 1, 0));
    ASSERT_TRUE(big->WaitFor(8, std::chrono::seconds(3)));
    ASSERT_TRUE(small->WaitFor(8, std::chrono::seconds(3)));
    fronttest::ExpectStampedPictures(*big, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    fronttest::ExpectStampedPictures(*small, 640, 360, MI_SYS_PIXEL_FRAME_YUV422_UYVY);
}

TEST_F(VpeTest, ResetPortTakesTheNewSize) {
    StartChain(MI_SYS_ROTATE_NONE);
    StartPort(0, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(2, std::chrono::seconds(3)));
    ASSERT_EQ(MiVpeDisablePort(0, 0), MI_SUCCESS);
    StartPort(0, 1920, 1080, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    const size_t before = sink->Bufs().size();
    ASSERT_TRUE(sink->WaitFor(before + 3, std::chrono::seconds(2)));
    EXPECT_EQ(sink->Bufs().back()->info.stFrameData.u16Width, 1920);
}

TEST_F(VpeTest, HalfTurnUndoesTheSensorsMirrorAndFlip) {
    // Rotation 2 turns the sensor's mirror and flip on and the channel by 180
    // degrees: the picture comes out upright, and readable.
    ASSERT_EQ(MiSnrSetOrientation(0, MI_TRUE, MI_TRUE), MI_SUCCESS);
    StartChain(MI_SYS_ROTATE_180);
    StartPort(0, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(3, std::chrono::seconds(3)));
    misim::TestPatternStamp stamp;
    EXPECT_TRUE(misim::ReadTestPatternFrame(sink->Bufs().back()->info.stFrameData, &stamp));
    ASSERT_EQ(MiSnrSetOrientation(0, MI_FALSE, MI_FALSE), MI_SUCCESS);
}

TEST_F(VpeTest, QuarterTurnSwapsTheSides) {
    StartChain(MI_SYS_ROTATE_90);
    StartPort(0, 1080, 1920, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
    ASSERT_TRUE(sink->WaitFor(2, std::chrono::seconds(5)));
    const MI_SYS_FrameData_t &frame = sink->Bufs().back()->info.stFrameData;
    EXPECT_EQ(frame.u16Width, 1080);
    // The stamp band now runs down the right-hand side: not readable upright.
    misim::TestPatternStamp stamp;
    EXPECT_FALSE(misim::ReadTestPatternFrame(frame, &stamp));
}

TEST_F(VpeTest, CropsTakeTheirWindowOfThePicture) {
    // The test picture's colour bars end in black at the right; the left half
    // of the picture ends in the fourth bar, green (luma 112).
    struct Case {
        bool channelCrop;
        MI_SYS_WindowRect_t crop;
        int rightLuma;
    };
    const Case kCases[] = {
        {false, MI_SYS_WindowRect_t{}, 16},
        {false, MI_SYS_WindowRect_t{0, 0, 960, 1080}, 112},
        {true, MI_SYS_WindowRect_t{0, 0, 960, 1080}, 112},
    };
    for (const Case &c : kCases) {
        StartChain(MI_SYS_ROTATE_NONE);
        if (c.channelCrop) {
            ASSERT_EQ(MiVpeSetChannelCrop(0, &c.crop), MI_SUCCESS);
        }
        StartPort(0, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
        if (!c.channelCrop) {
            ASSERT_EQ(MiVpeDisablePort(0, 0), MI_SUCCESS);
            ASSERT_EQ(MiVpeSetPortCrop(0, 0, &c.crop), MI_SUCCESS);
            ASSERT_EQ(MiVpeEnablePort(0, 0), MI_SUCCESS);
        }
        auto sink = Record(Port(MI_MODULE_ID_VPE, 0, 0, 0), Port(MI_MODULE_ID_VENC, 0, 0, 0));
        ASSERT_TRUE(sink->WaitFor(3, std::chrono::seconds(3)));
        const MI_SYS_FrameData_t &frame = sink->Bufs().back()->info.stFrameData;
        EXPECT_EQ(frame.u16Width, 640);
        const MI_U8 *luma = static_cast<const MI_U8 *>(frame.pVirAddr[0]);
        const int y = luma[(360 * 65 / 100) * frame.u32Stride[0] + 630];
        EXPECT_NEAR(y, c.rightLuma, 6) << "crop " << c.crop.u16Width << (c.channelCrop ? " on the channel" : " on the port");
        MiSysUnbindPorts(&kVif0, &kVpeIn);
        const MI_SYS_ChnPort_t out = Port(MI_MODULE_ID_VPE, 0, 0, 0), tap = Port(MI_MODULE_ID_VENC, 0, 0, 0);
        MiSysUnbindPorts(&out, &tap);
        soc().DetachSink(misim::PortKey{MI_MODULE_ID_VENC, 0, 0, 0});
        MiVpeDestroyChannel(0);
        MiVifDisablePort(0, 0);
    }
}

TEST_F(VpeTest, RefusesBadRequests) {
    MI_VPE_ChannelAttr_t attr{};
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_ILLEGAL_PARAM) << "zero size";
    attr.u16MaxW = 1920;
    attr.u16MaxH = 1080;
    attr.ePixFmt = static_cast<MI_SYS_PixelFormat_e>(99);
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_ILLEGAL_PARAM) << "unknown format";
    EXPECT_EQ(Number(MiVpeCreateChannel(4, &attr)), MI_ERR_INVALID_CHNID);
    EXPECT_EQ(Number(MiVpeStartChannel(0)), MI_ERR_UNEXIST);
    attr.ePixFmt = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    ASSERT_EQ(MiVpeCreateChannel(0, &attr), MI_SUCCESS);
    EXPECT_EQ(Number(MiVpeCreateChannel(0, &attr)), MI_ERR_EXIST);
    EXPECT_EQ(Number(MiVpeSetChannelRotation(0, static_cast<MI_SYS_Rotate_e>(7))), MI_ERR_ILLEGAL_PARAM);

    struct Case {
        MI_VPE_PortMode_t mode;
        MI_U32 error;
    };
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
    EXPECT_EQ(Number(MiVpeGetPortMode(0, 4, &mode)), MI_ERR_INVALID_CHNID);
    ASSERT_EQ(MiVpeEnablePort(0, 0), MI_SUCCESS);
    mode = {1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, MI_SYS_COMPRESS_MODE_NONE};
    EXPECT_EQ(Number(MiVpeSetPortMode(0, 0, &mode)), MI_ERR_NOT_PERM) << "enabled ports keep their mode";
    ASSERT_EQ(MiVpeDestroyChannel(0), MI_SUCCESS);
    EXPECT_EQ(Number(MiVpeDestroyChannel(0)), MI_ERR_UNEXIST);
}

}  // namespace
