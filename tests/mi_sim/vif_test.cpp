// Capture: rate, size and format per port, the stamp after scaling, the
// capture-stopped fault, and the errors of bad requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "front_chain.h"
#include "sim/test_pattern.h"

namespace {

using fronttest::FrontTest;
using mitest::Port;

const MI_SYS_ChnPort_t kVif0 = Port(MI_MODULE_ID_VIF, 0, 0, 0);
const MI_SYS_ChnPort_t kVif1 = Port(MI_MODULE_ID_VIF, 0, 0, 1);
const MI_SYS_ChnPort_t kTap0 = Port(MI_MODULE_ID_VENC, 0, 0, 0);
const MI_SYS_ChnPort_t kTap1 = Port(MI_MODULE_ID_VENC, 0, 1, 0);

MI_U32 Number(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

using VifTest = FrontTest;

// A sanitized build on a busy machine may let the capture thread fall behind the
// source: it must then still never capture faster than the source, but may fall
// to half its rate. Otherwise the rate holds within a tenth.
constexpr bool kSanitized = KES_SANITIZED;
constexpr size_t MinPictures(size_t atRate) {
    return kSanitized ? atRate / 2 : atRate * 9 / 10;
}
constexpr double kPeriodAbove = kSanitized ? 1.0 : 0.09;  // share of a period

// The timed tests use small pictures so that they keep their rate under the
// sanitizers too; full-size rates are the benchmark's business.
TEST_F(VifTest, CapturesAtTheSourceRate) {
    fronttest::Plug(640, 360, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(640, 360, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(1, std::chrono::seconds(2)));
    const size_t first = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto bufs = sink->Bufs();
    const size_t got = bufs.size() - first;
    EXPECT_GE(got, MinPictures(60));
    EXPECT_LE(got, 66u);
    // Time stamps one period apart on average.
    const double span = static_cast<double>(bufs.back()->info.u64Pts - bufs[first]->info.u64Pts);
    const double period = span / static_cast<double>(bufs.size() - 1 - first);
    EXPECT_GE(period, 33333.0 * 0.91);
    EXPECT_LE(period, 33333.0 * (1 + kPeriodAbove));
}

TEST_F(VifTest, EachPortHasItsSizeAndFormatAndCarriesTheStampInOrder) {
    fronttest::Plug(1280, 720, 30);
    auto full = Record(kVif0, kTap0);
    auto small = Record(kVif1, kTap1);
    StartVifPort(0, fronttest::VifPortAttr(1280, 720, 1280, 720, MI_SYS_PIXEL_FRAME_YUV422_YUYV));
    StartVifPort(1, fronttest::VifPortAttr(1280, 720, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(full->WaitFor(10, std::chrono::seconds(10)));
    ASSERT_TRUE(small->WaitFor(10, std::chrono::seconds(10)));
    fronttest::ExpectStampedPictures(*full, 1280, 720, MI_SYS_PIXEL_FRAME_YUV422_YUYV);
    fronttest::ExpectStampedPictures(*small, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
}

TEST_F(VifTest, ReducedPortRate) {
    fronttest::Plug(320, 180, 30);
    auto sink = Record(kVif0, kTap0);
    MI_VIF_PortAttr_t attr = fronttest::VifPortAttr(320, 180, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    attr.u32FrameRate = 10;
    StartVifPort(0, attr);
    ASSERT_TRUE(sink->WaitFor(1, std::chrono::seconds(2)));
    const size_t first = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const size_t got = sink->Bufs().size() - first;
    EXPECT_GE(got, kSanitized ? MinPictures(20) : 17u);
    EXPECT_LE(got, 23u);
}

TEST_F(VifTest, CaptureStopsWithTheFaultAndTheSource) {
    fronttest::Plug(1280, 720, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(1280, 720, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(3, std::chrono::seconds(2)));

    fronttest::WriteControl("connected=1\nwidth=1280\nheight=720\nfault_capture_stopped=1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a frame may be on its way
    size_t before = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sink->Bufs().size(), before);

    fronttest::Plug(1280, 720, 30);
    ASSERT_TRUE(sink->WaitFor(before + 3, std::chrono::milliseconds(500))) << "capture resumes within a period";

    fronttest::Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    before = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sink->Bufs().size(), before);
}

TEST_F(VifTest, SourceChangesReachTheCaptureWithinOnePeriod) {
    fronttest::Plug(320, 180, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(320, 180, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(2, std::chrono::seconds(2)));
    fronttest::Plug(320, 180, 60);
    // From one monitor period after the change on, pictures come at the new rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t base = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const size_t got = sink->Bufs().size() - base;
    EXPECT_GE(got, MinPictures(60));
    EXPECT_LE(got, 66u);
}

TEST_F(VifTest, PlaysARawFileInALoop) {
    // Two I420 pictures of flat grey, 50 and 200.
    const MI_U16 w = 64, h = 36;
    const std::string path = fronttest::Box().Root() + "/clip.yuv";
    {
        std::ofstream file(path, std::ios::binary);
        for (const char luma : {char(50), char(200)}) {
            file << std::string(w * h, luma) << std::string(w * h / 2, char(128));
        }
    }
    fronttest::WriteControl("connected=1\nwidth=64\nheight=36\nfps=30\ncontent=yuv\nyuv_file=clip.yuv\n");
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(w, h, w, h, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(6, std::chrono::seconds(2)));
    int previous = -1;
    for (const auto &buf : sink->Bufs()) {
        const MI_U8 *luma = static_cast<const MI_U8 *>(buf->info.stFrameData.pVirAddr[0]);
        const int y = luma[w * h / 2 + w / 2];
        EXPECT_TRUE(std::abs(y - 50) <= 2 || std::abs(y - 200) <= 2) << y;
        if (previous >= 0) {
            EXPECT_GT(std::abs(y - previous), 100) << "the two pictures take turns";
        }
        previous = y;
    }

    // A file that is not there gives no pictures, and nothing worse.
    fronttest::WriteControl("connected=1\nwidth=64\nheight=36\nfps=30\ncontent=yuv\nyuv_file=gone.yuv\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t before = sink->Bufs().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->Bufs().size(), before);
}

TEST_F(VifTest, RefusesBadRequests) {
    MI_VIF_PortAttr_t good = fronttest::VifPortAttr(1920, 1080, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    MI_VIF_PortAttr_t zero = good;
    zero.stDestSize.u16Width = 0;
    MI_VIF_PortAttr_t format = good;
    format.ePixFormat = static_cast<MI_SYS_PixelFormat_e>(77);  // a Bayer code: not a capture output
    EXPECT_EQ(Number(MiVifSetPortAttr(0, 0, &zero)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(Number(MiVifSetPortAttr(0, 0, &format)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(Number(MiVifSetPortAttr(0, 0, nullptr)), MI_ERR_NULL_PTR);
    EXPECT_EQ(Number(MiVifSetPortAttr(16, 0, &good)), MI_ERR_INVALID_CHNID);
    EXPECT_EQ(Number(MiVifSetPortAttr(0, 2, &good)), MI_ERR_INVALID_CHNID);
    EXPECT_EQ(Number(MiVifEnablePort(0, 1)), MI_ERR_NOT_CONFIG);
    // Channel 4 belongs to device 1, which is not enabled.
    ASSERT_EQ(MiVifSetPortAttr(4, 0, &good), MI_SUCCESS);
    EXPECT_EQ(Number(MiVifEnablePort(4, 0)), MI_ERR_NOT_PERM);
    EXPECT_EQ(Number(MiVifEnableDev(1)), MI_ERR_NOT_CONFIG);
    MI_VIF_DevAttr_t dev{};
    dev.eIntfMode = static_cast<MI_SYS_IntfMode_e>(3);
    EXPECT_EQ(Number(MiVifSetDevAttr(1, &dev)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(Number(MiVifSetDevAttr(4, &dev)), MI_ERR_INVALID_DEVID);
    for (MI_S32 rc : {MiVifSetPortAttr(0, 0, &zero), MiVifEnableDev(9)})
        EXPECT_EQ(MI_ERR_MODULE(rc), static_cast<MI_U32>(MI_MODULE_ID_VIF));
}

}  // namespace
