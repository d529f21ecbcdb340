// Bringing up the bridge and the video input for the threaded tests, and a
// recording input that binds deliver to.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "front_fixture.h"
#include "mi.h"
#include "sim/test_pattern.h"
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
};

}  // namespace fronttest
