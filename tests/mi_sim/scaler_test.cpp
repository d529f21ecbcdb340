// The scaler's own same-size path from packed 4:2:2 to NV12 gives the picture
// that drawing NV12 directly gives.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/core/buffer.h"
#include "sim/front/scaler.h"
#include "sim/front/test_pattern.h"

namespace {

using misim::Buffer;

TEST(Scaler, PackedToNv12KeepsLumaAndChroma) {
    constexpr MI_U16 w = 640, h = 360;
    const misim::TestPatternStamp stamp{77, 123456};
    std::shared_ptr<Buffer> direct = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, w, h);
    ASSERT_TRUE(misim::DrawTestPattern(stamp, direct->info.stFrameData));
    const MI_U8 *directLuma = static_cast<const MI_U8 *>(direct->info.stFrameData.pVirAddr[0]);
    const MI_U8 *directChroma = static_cast<const MI_U8 *>(direct->info.stFrameData.pVirAddr[1]);
    for (MI_SYS_PixelFormat_e format : {MI_SYS_PIXEL_FRAME_YUV422_YUYV, MI_SYS_PIXEL_FRAME_YUV422_UYVY,
                                        MI_SYS_PIXEL_FRAME_YUV422_YVYU, MI_SYS_PIXEL_FRAME_YUV422_VYUY}) {
        std::shared_ptr<Buffer> packed = Buffer::Frame(format, w, h);
        ASSERT_TRUE(misim::DrawTestPattern(stamp, packed->info.stFrameData));
        std::shared_ptr<Buffer> out = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, w, h);
        misim::Scaler scaler;
        if (!misim::ScalerSupports(format)) {
            EXPECT_FALSE(scaler.Convert(packed->info.stFrameData, MI_SYS_WindowRect_t{}, out->info.stFrameData));
            continue;
        }
        ASSERT_TRUE(scaler.Convert(packed->info.stFrameData, MI_SYS_WindowRect_t{}, out->info.stFrameData));
        EXPECT_EQ(memcmp(out->info.stFrameData.pVirAddr[0], directLuma, w * h), 0) << format;
        // Chroma rows may differ only where the picture changes between the two
        // rows they are made of: the lower edge of the stamp band and the upper
        // and lower edges of the moving box.
        const MI_U8 *chroma = static_cast<const MI_U8 *>(out->info.stFrameData.pVirAddr[1]);
        int differing = 0;
        for (MI_U32 row = 0; row < h / 2; ++row)
            differing += memcmp(chroma + row * w, directChroma + row * w, w) != 0;
        EXPECT_LE(differing, 3) << format;
    }
}

}  // namespace
