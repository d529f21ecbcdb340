// The test picture: its stamp reads back after drawing, scaling, conversion and
// coding noise, and a picture without a stamp is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sim/core/buffer.h"
#include "sim/front/scaler.h"
#include "sim/front/test_pattern.h"

namespace {

using misim::Buffer;
using misim::TestPatternStamp;

// Both numbers mix ones and zeros in their bytes, and the frame number has its top bit set, so a
// reading that loses high bits cannot compare equal.
constexpr TestPatternStamp kStamp{0x89ABCDEFu, 0x0123456789ABCDEFull};

// The && keeps a failed allocation from being dereferenced in the check. Failures are recorded
// with EXPECT because ASSERT works only in functions that return void.
std::shared_ptr<Buffer> Drawn(MI_SYS_PixelFormat_e format, MI_U16 w, MI_U16 h, const TestPatternStamp &stamp) {
    std::shared_ptr<Buffer> buf = Buffer::Frame(format, w, h);
    EXPECT_TRUE(buf && misim::DrawTestPattern(stamp, buf->info.stFrameData));
    return buf;
}

std::shared_ptr<Buffer> Scaled(const Buffer &src, MI_SYS_PixelFormat_e format, MI_U16 w, MI_U16 h) {
    std::shared_ptr<Buffer> dst = Buffer::Frame(format, w, h);
    misim::Scaler scaler;
    // The zeroed rectangle asks for no crop: the stamp sits at the top of the picture and the
    // readers need all of it in the result.
    EXPECT_TRUE(dst && scaler.Convert(src.info.stFrameData, MI_SYS_WindowRect_t{}, dst->info.stFrameData));
    return dst;
}

TEST(TestPattern, ReadsBackFromEveryDrawnFormat) {
    const MI_SYS_PixelFormat_e kFormats[] = {MI_SYS_PIXEL_FRAME_YUV422_YUYV, MI_SYS_PIXEL_FRAME_YUV422_UYVY,
                                             MI_SYS_PIXEL_FRAME_YUV422_YVYU, MI_SYS_PIXEL_FRAME_YUV422_VYUY,
                                             MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420};
    for (MI_SYS_PixelFormat_e format : kFormats) {
        std::shared_ptr<Buffer> buf = Drawn(format, 1920, 1080, kStamp);
        TestPatternStamp read;
        // A failed reading ends the test here, so the message must name the format that the loop
        // had reached.
        ASSERT_TRUE(misim::ReadTestPatternFrame(buf->info.stFrameData, &read)) << format;
        EXPECT_EQ(read, kStamp) << format;
    }
}

TEST(TestPattern, SurvivesScalingAndConversion) {
    struct Case {
        MI_U16 srcW, srcH, dstW, dstH;
        MI_SYS_PixelFormat_e dstFormat;
    };
    // The stamp's cells form a grid of 32 by 27 over the picture. 1920x1080 to 320x180 shrinks a
    // cell from 60x40 pixels to 10 by about 6.7; 720x480 to 1366x768 stretches by 1.9 across but
    // 1.6 down, with cell borders between pixels.
    const Case kCases[] = {
        {1920, 1080, 1280, 720, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420},
        {1920, 1080, 640, 360, MI_SYS_PIXEL_FRAME_YUV422_UYVY},
        {1920, 1080, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420},
        {1280, 720, 1920, 1080, MI_SYS_PIXEL_FRAME_YUV422_YUYV},
        {720, 480, 1366, 768, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420},  // aspect ratio changes too
    };
    for (const Case &c : kCases) {
        std::shared_ptr<Buffer> src = Drawn(MI_SYS_PIXEL_FRAME_YUV422_YUYV, c.srcW, c.srcH, kStamp);
        std::shared_ptr<Buffer> dst = Scaled(*src, c.dstFormat, c.dstW, c.dstH);
        TestPatternStamp read;
        ASSERT_TRUE(misim::ReadTestPatternFrame(dst->info.stFrameData, &read)) << c.dstW << "x" << c.dstH;
        EXPECT_EQ(read, kStamp);
    }
}

TEST(TestPattern, SurvivesCodingNoise) {
    std::shared_ptr<Buffer> buf = Drawn(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 640, 360, kStamp);
    MI_U8 *luma = static_cast<MI_U8 *>(buf->info.stFrameData.pVirAddr[0]);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    MI_U32 s = 12345;
    for (MI_U32 i = 0; i < 640u * 360u; ++i) {
        s = s * 1103515245u + 12345u;
        // The upper bits of the generator are used because its low bits repeat after short
        // periods. The remainder is 0 to 120, so subtracting 60 gives -60 to 60.
        const int noisy = luma[i] + static_cast<int>((s >> 16) % 121) - 60;  // +-60
        // Without the clamp a bright pixel would wrap to dark: 250 + 60 = 310 would be stored as
        // 54.
        luma[i] = static_cast<MI_U8>(noisy < 0 ? 0 : noisy > 255 ? 255 : noisy);
    }
    TestPatternStamp read;
    ASSERT_TRUE(misim::ReadTestPatternFrame(buf->info.stFrameData, &read));
    EXPECT_EQ(read, kStamp);
}

TEST(TestPattern, RefusesPicturesWithoutAValidStamp) {
    std::shared_ptr<Buffer> grey = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 640, 360);
    memset(grey->Data(), 128, grey->Capacity());
    TestPatternStamp read;
    EXPECT_FALSE(misim::ReadTestPatternFrame(grey->info.stFrameData, &read));

    // One cell of the frame number turned over: the check word no longer fits.
    std::shared_ptr<Buffer> buf = Drawn(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 640, 360, kStamp);
    MI_U8 *luma = static_cast<MI_U8 *>(buf->info.stFrameData.pVirAddr[0]);
    // A cell is 20 pixels wide and 360 / 27 = 13 high, rounded down, so the loops stay inside the
    // top left cell. Taking each value from 251 swaps dark and light: 16 becomes 235.
    const MI_U32 cellW = 640 / 32, cellH = 360 / 27;
    for (MI_U32 y = 0; y < cellH; ++y) {
        for (MI_U32 x = 0; x < cellW; ++x)
            luma[y * 640 + x] = static_cast<MI_U8>(251 - luma[y * 640 + x]);
    }
    EXPECT_FALSE(misim::ReadTestPatternFrame(buf->info.stFrameData, &read));
}

TEST(TestPattern, RefusesWhatItCannotDraw) {
    std::shared_ptr<Buffer> argb = Buffer::Frame(MI_SYS_PIXEL_FRAME_ARGB8888, 64, 64);
    EXPECT_FALSE(misim::DrawTestPattern(kStamp, argb->info.stFrameData));
    // 16 pixels cannot hold 32 cells side by side, so the drawing must refuse even a format it
    // knows.
    std::shared_ptr<Buffer> tiny = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV422_YUYV, 16, 16);
    EXPECT_FALSE(misim::DrawTestPattern(kStamp, tiny->info.stFrameData));
}

TEST(TestPattern, MovesFromFrameToFrame) {
    std::shared_ptr<Buffer> a = Drawn(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 640, 360, TestPatternStamp{1, 0});
    std::shared_ptr<Buffer> b = Drawn(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 640, 360, TestPatternStamp{2, 0});
    // Below the stamp band the pictures differ (moving box, fresh noise).
    const size_t band = 640u * (4u * 360u / 27u + 1u);
    // The band is 4 * 360 / 27 = 53 rows plus one for the lost fraction: 54 rows, or 34560 bytes.
    // Only the luma below it is compared, as the stamps themselves differ anyway.
    EXPECT_NE(memcmp(a->Data() + band, b->Data() + band, 640u * 360u - band), 0);
}

}  // namespace
