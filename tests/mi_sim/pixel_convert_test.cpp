// The same-size conversions give, for every packed order and for widths that
// do and do not fill whole vector steps, the bytes of the plain per-pixel rule.
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/packed_order.h"
#include "sim/core/pixel_convert.h"

namespace {

// Each test feeds repeatable noise to a conversion and recomputes every output byte with a plain
// loop, so that a faster path inside the conversion cannot differ unnoticed. The sizes and packed
// orders are crossed with each other, and the byte positions of each order come from the
// simulator's own table. Strides wider than the rows, with a marker value in the padding, reveal
// writes past a row's end.
struct Size {
    MI_U32 w, h;
};
// Whole vector steps, a tail of one pixel pair, an odd height, a tiny picture.
const Size kSizes[] = {{64, 4}, {50, 6}, {34, 5}, {2, 1}, {1920, 3}};
const MI_SYS_PixelFormat_e kPacked[] = {MI_SYS_PIXEL_FRAME_YUV422_YUYV, MI_SYS_PIXEL_FRAME_YUV422_UYVY,
                                        MI_SYS_PIXEL_FRAME_YUV422_YVYU, MI_SYS_PIXEL_FRAME_YUV422_VYUY};

// The same length and seed give the same bytes, so a failure repeats. The byte is taken from bit
// 16 upwards because the lowest bits of such a generator repeat after a few steps.
std::vector<MI_U8> Noise(size_t n, MI_U32 seed) {
    std::vector<MI_U8> bytes(n);
    for (MI_U8 &b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<MI_U8>(seed >> 16);
    }
    return bytes;
}

TEST(PixelConvert, PackedToNv12AveragesTheChromaOfTwoRows) {
    for (const Size s : kSizes) {
        for (MI_SYS_PixelFormat_e format : kPacked) {
            // Holds where the two lumas and the two chromas sit in each group of four bytes, which
            // covers two pixels.
            misim::PackedOrder o;
            ASSERT_TRUE(misim::PackedOrderOf(format, &o));
            // Strides wider than the rows: the padding must stay untouched.
            const MI_U32 srcStride = 2 * s.w + 6, lumaStride = s.w + 4, chromaStride = s.w + 2;
            // Rounded up, so an odd height keeps its last row: 5 rows give 3 chroma rows.
            const MI_U32 chromaRows = (s.h + 1) / 2;
            const std::vector<MI_U8> src = Noise(srcStride * s.h, s.w * 31 + format);
            std::vector<MI_U8> luma(lumaStride * s.h, 0xEE), chroma(chromaStride * chromaRows, 0xEE);
            ASSERT_TRUE(misim::PackedToNv12(format, src.data(), srcStride, s.w, s.h, luma.data(), lumaStride,
                                            chroma.data(), chromaStride));
            for (MI_U32 y = 0; y < s.h; ++y) {
                for (MI_U32 x = 0; x < lumaStride; ++x) {
                    // Pixel 5 is the second of pair 2, so its luma lies at 4 * 2 + o.y1. From s.w
                    // onwards the marker must still be there.
                    const MI_U8 want = x >= s.w ? 0xEE : src[y * srcStride + 4 * (x / 2) + (x % 2 ? o.y1 : o.y0)];
                    ASSERT_EQ(luma[y * lumaStride + x], want) << s.w << "x" << s.h << " format " << format
                                                              << " luma " << x << "," << y;
                }
            }
            for (MI_U32 y = 0; y < chromaRows; ++y) {
                const MI_U8 *top = &src[2 * y * srcStride];
                // With an odd height the last row has no partner and is averaged with itself. For
                // height 5 and chroma row 2, row 5 does not exist, so bottom is row 4 and the
                // value stays the same.
                const MI_U8 *bottom = 2 * y + 1 < s.h ? top + srcStride : top;
                for (MI_U32 x = 0; x < chromaStride; ++x) {
                    const int at = 4 * (x / 2) + (x % 2 ? o.v : o.u);
                    // Halves round up: 10 and 13 give (10 + 13 + 1) / 2 = 12. The sum is taken as
                    // int, so two large bytes do not wrap.
                    const MI_U8 want = x >= s.w ? 0xEE : static_cast<MI_U8>((top[at] + bottom[at] + 1) / 2);
                    ASSERT_EQ(chroma[y * chromaStride + x], want) << s.w << "x" << s.h << " format " << format
                                                                  << " chroma " << x << "," << y;
                }
            }
        }
    }
}

TEST(PixelConvert, Nv12ToPackedRepeatsEachChromaRow) {
    for (const Size s : kSizes) {
        for (MI_SYS_PixelFormat_e format : kPacked) {
            misim::PackedOrder o;
            ASSERT_TRUE(misim::PackedOrderOf(format, &o));
            // Only the output has padding here; both input planes are packed tightly with a stride
            // of s.w.
            const MI_U32 chromaRows = (s.h + 1) / 2, dstStride = 2 * s.w + 4;
            const std::vector<MI_U8> luma = Noise(s.w * s.h, 7 + s.w), chroma = Noise(s.w * chromaRows, 9 + s.h);
            std::vector<MI_U8> out(dstStride * s.h, 0xEE);
            ASSERT_TRUE(misim::Nv12ToPacked(luma.data(), s.w, chroma.data(), s.w, s.w, s.h, format, out.data(),
                                            dstStride));
            for (MI_U32 y = 0; y < s.h; ++y) {
                for (MI_U32 x = 0; x < s.w; x += 2) {
                    const MI_U8 *g = &out[y * dstStride + 2 * x];
                    // Rows 2 and 3 both read chroma row 1. Stepping x by two lands on a Cb and Cr
                    // pair, which relies on every width in kSizes being even.
                    const MI_U8 *uv = &chroma[(y / 2) * s.w + x];
                    ASSERT_EQ(g[o.y0], luma[y * s.w + x]) << format << " at " << x << "," << y;
                    ASSERT_EQ(g[o.y1], luma[y * s.w + x + 1]) << format << " at " << x << "," << y;
                    ASSERT_EQ(g[o.u], uv[0]) << format << " at " << x << "," << y;
                    ASSERT_EQ(g[o.v], uv[1]) << format << " at " << x << "," << y;
                }
                for (MI_U32 x = 2 * s.w; x < dstStride; ++x)
                    ASSERT_EQ(out[y * dstStride + x], 0xEE) << "padding written, row " << y;
            }
        }
    }
    // NV12 is no packed format, so the call must refuse it before touching the null planes.
    EXPECT_FALSE(misim::Nv12ToPacked(nullptr, 0, nullptr, 0, 2, 2, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, nullptr, 0));
}

TEST(PixelConvert, SplitChromaSeparatesCbAndCr) {
    // The widths count chroma pairs, from a single one through multiples of 8 to 17, which leaves
    // one over.
    for (MI_U32 cw : {1u, 8u, 16u, 17u, 40u}) {
        // The two spare bytes make a wrong stride show from the second row: for cw 1 that row
        // starts at byte 4, not 2.
        const MI_U32 ch = 3, stride = 2 * cw + 2;
        const std::vector<MI_U8> cbcr = Noise(stride * ch, cw);
        std::vector<MI_U8> cb(cw * ch), cr(cw * ch);
        misim::SplitChroma(cbcr.data(), stride, cw, ch, cb.data(), cr.data(), cw);
        for (MI_U32 y = 0; y < ch; ++y) {
            for (MI_U32 x = 0; x < cw; ++x) {
                ASSERT_EQ(cb[y * cw + x], cbcr[y * stride + 2 * x]) << cw << " at " << x << "," << y;
                ASSERT_EQ(cr[y * cw + x], cbcr[y * stride + 2 * x + 1]) << cw << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
