// Capture: rate, size and format per port, the stamp after scaling, the
// capture-stopped fault, and the errors of bad requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "front_chain.h"
#include "sim/front/test_pattern.h"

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

// The rate checks hold on a busy machine. The source's own frame numbers (in each
// picture's stamp) are the reference: a port takes every picture the source made,
// or exactly its share, however many a busy machine let the source make. The time
// stamps say the source is never faster than its rate (a late source drops
// pictures, it never catches up with a burst), and a source that keeps its rate
// shows it in a stretch of pictures one period apart, which a generous wait finds
// however busy the machine is now and then; one too slow or too fast never does.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr size_t kSteadyStretch = 10;

std::vector<misim::TestPatternStamp> Stamps(const std::vector<misim::BufferRef> &bufs, size_t from) {
    std::vector<misim::TestPatternStamp> stamps;
    for (size_t i = from; i < bufs.size(); ++i) {
        misim::TestPatternStamp stamp;
        EXPECT_TRUE(misim::ReadTestPatternFrame(bufs[i]->info.stFrameData, &stamp)) << "picture " << i;
        EXPECT_EQ(stamp.pts, bufs[i]->info.u64Pts) << "picture " << i;
        stamps.push_back(stamp);
    }
    return stamps;
}

// The source's frame numbers from picture `from` on rise by `step` each.
void ExpectFrameSteps(const mitest::RecordingSink &sink, size_t from, MI_U32 step) {
    const auto stamps = Stamps(sink.Bufs(), from);
    for (size_t i = 1; i < stamps.size(); ++i)
        ASSERT_EQ(stamps[i].frame, stamps[i - 1].frame + step) << "picture " << from + i;
}

// Pictures from `from` on come no faster than one every `step` periods of fps: the
// time stamps span at least that, less 9 % for the clock's grain.
void ExpectNoFasterThan(const mitest::RecordingSink &sink, size_t from, unsigned fps, unsigned step) {
    const auto bufs = sink.Bufs();
    ASSERT_GT(bufs.size(), from + 1);
    const double span = static_cast<double>(bufs.back()->info.u64Pts - bufs[from]->info.u64Pts);
    const double period = span / static_cast<double>(bufs.size() - 1 - from);
    EXPECT_GE(period, 1e6 / fps * step * 0.91);
}

// Waits until kSteadyStretch pictures in a row, from picture `from` on, came one
// period of fps apart (within a tenth over the stretch).
bool WaitForSteadyRate(mitest::RecordingSink &sink, size_t from, unsigned fps) {
    const double want = 1e6 / fps * (kSteadyStretch - 1);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (size_t end = from + kSteadyStretch; std::chrono::steady_clock::now() < deadline; ++end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!sink.WaitFor(end, left))
            return false;
        const auto bufs = sink.Bufs();
        const double span = static_cast<double>(bufs[end - 1]->info.u64Pts - bufs[end - kSteadyStretch]->info.u64Pts);
        if (span >= want * 0.9 && span <= want * 1.1)
            return true;
    }
    return false;
}

// The timed tests use small pictures, so that the source keeps its rate under the
// sanitizers too; full-size rates are the benchmark's business.
TEST_F(VifTest, CapturesAtTheSourceRate) {
    fronttest::Plug(320, 180, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(320, 180, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(1, kPatience));
    const size_t first = sink->Bufs().size();
    ASSERT_TRUE(WaitForSteadyRate(*sink, first, 30)) << "never 30 pictures a second";
    ASSERT_TRUE(sink->WaitFor(first + 60, kPatience));
    ExpectFrameSteps(*sink, first, 1);
    ExpectNoFasterThan(*sink, first, 30, 1);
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

// A port asking for 10 of the source's 30 pictures a second takes every third.
TEST_F(VifTest, ReducedPortRate) {
    fronttest::Plug(320, 180, 30);
    auto sink = Record(kVif0, kTap0);
    MI_VIF_PortAttr_t attr = fronttest::VifPortAttr(320, 180, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    attr.u32FrameRate = 10;
    StartVifPort(0, attr);
    ASSERT_TRUE(sink->WaitFor(1, kPatience));
    const size_t first = sink->Bufs().size();
    ASSERT_TRUE(sink->WaitFor(first + 20, kPatience));
    ExpectFrameSteps(*sink, first, 3);
    ExpectNoFasterThan(*sink, first, 30, 3);
}

// A picture already being captured when the fault or the unplug comes may still
// arrive; none after it.
TEST_F(VifTest, CaptureStopsWithTheFaultAndTheSource) {
    fronttest::Plug(1280, 720, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(1280, 720, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(3, kPatience));

    size_t before = sink->Bufs().size();
    fronttest::WriteControl("connected=1\nwidth=1280\nheight=720\nfault_capture_stopped=1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(sink->Bufs().size(), before + 1) << "captured with the capture-stopped fault";

    before = sink->Bufs().size();
    fronttest::Plug(1280, 720, 30);
    ASSERT_TRUE(sink->WaitFor(before + 3, kPatience)) << "capture does not resume";

    before = sink->Bufs().size();
    fronttest::Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(sink->Bufs().size(), before + 1) << "captured without a source";
}

TEST_F(VifTest, ASourceRateChangeReachesTheCapture) {
    fronttest::Plug(320, 180, 30);
    auto sink = Record(kVif0, kTap0);
    StartVifPort(0, fronttest::VifPortAttr(320, 180, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    ASSERT_TRUE(sink->WaitFor(2, kPatience));
    fronttest::Plug(320, 180, 60);
    const size_t base = sink->Bufs().size();
    ASSERT_TRUE(WaitForSteadyRate(*sink, base, 60)) << "never 60 pictures a second";
    const size_t steady = sink->Bufs().size();
    ASSERT_TRUE(sink->WaitFor(steady + 60, kPatience));
    ExpectFrameSteps(*sink, base, 1);
    ExpectNoFasterThan(*sink, steady, 60, 1);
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
