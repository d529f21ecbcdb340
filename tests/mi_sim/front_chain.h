// Bringing up the bridge and the video input for the threaded tests, and a
// recording input that binds deliver to.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "front_fixture.h"
#include "mi.h"
#include "sim/front/test_pattern.h"
#include "sim_fixture.h"

namespace fronttest {

inline MI_VIF_PortAttr_t VifPortAttr(MI_U16 capW, MI_U16 capH, MI_U16 outW, MI_U16 outH,
                                     MI_SYS_PixelFormat_e format) {
    MI_VIF_PortAttr_t attr{};
    attr.stCapRect = MI_SYS_WindowRect_t{0, 0, capW, capH};
    attr.stDestSize = MI_SYS_WindowSize_t{outW, outH};
    attr.ePixFormat = format;
    attr.u32FrameRate = MI_VIF_FRAMERATE_FULL;
    return attr;
}

// Every picture that reached sink has the size and format asked for and carries
// the test picture's stamp: its capture time as time stamp, frame numbers
// rising.
inline void ExpectStampedPictures(const mitest::RecordingSink &sink, MI_U16 w, MI_U16 h,
                                  MI_SYS_PixelFormat_e format) {
    MI_U32 last = 0;
    bool any = false;
    for (const auto &buf : sink.Bufs()) {
        const MI_SYS_FrameData_t &frame = buf->info.stFrameData;
        ASSERT_EQ(frame.u16Width, w);
        ASSERT_EQ(frame.u16Height, h);
        ASSERT_EQ(frame.ePixelFormat, format);
        misim::TestPatternStamp stamp;
        ASSERT_TRUE(misim::ReadTestPatternFrame(frame, &stamp));
        EXPECT_EQ(stamp.pts, buf->info.u64Pts) << "the picture carries its capture time";
        if (any) {
            EXPECT_GT(stamp.frame, last);
        }
        last = stamp.frame;
        any = true;
    }
    EXPECT_TRUE(any);
}

// The media system, pad 0 and capture device 0 running; ports are up to the test.
class FrontTest : public mitest::SimTest {
protected:
    void SetUp() override {
        mitest::SimTest::SetUp();
        ASSERT_EQ(MiSnrSetPlaneMode(0, MI_FALSE), MI_SUCCESS);
        ASSERT_EQ(MiSnrSetRes(0, 0), MI_SUCCESS);
        ASSERT_EQ(MiSnrEnable(0), MI_SUCCESS);
        MI_VIF_DevAttr_t dev{};
        dev.eIntfMode = MI_SYS_INTF_MODE_MIPI;
        ASSERT_EQ(MiVifSetDevAttr(0, &dev), MI_SUCCESS);
        ASSERT_EQ(MiVifEnableDev(0), MI_SUCCESS);
    }
    void TearDown() override {
        MiVifDisableDev(0);
        MiSnrDisable(0);
        mitest::SimTest::TearDown();
        Unplug();
    }

    // A recording input at dst, bound from src.
    std::shared_ptr<mitest::RecordingSink> Record(const MI_SYS_ChnPort_t &src, const MI_SYS_ChnPort_t &dst) {
        auto sink = std::make_shared<mitest::RecordingSink>();
        EXPECT_EQ(soc().AttachSink(misim::PortKey::Of(dst), sink), MI_SUCCESS);
        EXPECT_EQ(MiSysBindPorts(&src, &dst, 0, 0, MI_SYS_BIND_TYPE_FRAME_BASE, 0), MI_SUCCESS);
        return sink;
    }

    void StartVifPort(MI_U32 port, const MI_VIF_PortAttr_t &attr) {
        ASSERT_EQ(MiVifSetPortAttr(0, port, &attr), MI_SUCCESS);
        ASSERT_EQ(MiVifEnablePort(0, port), MI_SUCCESS);
    }

    // A w x h source at 30 frames a second captured whole and bound to
    // processing channel 0, created and started as the processing module does.
    void StartVpe(MI_U16 w, MI_U16 h, MI_SYS_Rotate_e rotation) {
        Plug(w, h, 30);
        StartVifPort(0, VifPortAttr(w, h, w, h, MI_SYS_PIXEL_FRAME_YUV422_YUYV));
        MI_VPE_ChannelAttr_t attr{};
        attr.u16MaxW = w;
        attr.u16MaxH = h;
        attr.ePixFmt = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
        attr.u32SensorBindId = 1;
        ASSERT_EQ(MiVpeCreateChannel(0, &attr), MI_SUCCESS);
        MI_VPE_ChannelParam_t param{};
        ASSERT_EQ(MiVpeSetChannelParam(0, &param), MI_SUCCESS);
        ASSERT_EQ(MiVpeSetChannelRotation(0, rotation), MI_SUCCESS);
        const MI_SYS_WindowRect_t none{};
        ASSERT_EQ(MiVpeSetChannelCrop(0, &none), MI_SUCCESS);
        ASSERT_EQ(MiVpeStartChannel(0), MI_SUCCESS);
        const MI_SYS_ChnPort_t vif = mitest::Port(MI_MODULE_ID_VIF, 0, 0, 0);
        const MI_SYS_ChnPort_t vpe = mitest::Port(MI_MODULE_ID_VPE, 0, 0, 0);
        ASSERT_EQ(MiSysBindPorts(&vif, &vpe, 30, 30, MI_SYS_BIND_TYPE_FRAME_BASE, 0), MI_SUCCESS);
    }

    // Configures and enables a processing port the way the processing module does.
    void StartVpePort(MI_U32 port, MI_U16 w, MI_U16 h, MI_SYS_PixelFormat_e format) {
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

}  // namespace fronttest
