/*
 * Crops, scales and converts raw pictures, and turns NV12 pictures by quarter turns.
 * Scaler::Convert clips the window, points the source planes at its corner, and then tries
 * SameSize, which copies or repacks without scaling; whatever that declines goes to libswscale.
 * The swscale context is kept between calls and may be replaced in any of them, so one Scaler must
 * not be used by two threads at once. RotateNv12 keeps no state and returns a new buffer.
 */
#include "sim/front/scaler.h"

#include "sim/core/pixel_convert.h"
#include "sim/core/raw_enum.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace misim {

namespace {

// Takes the raw number so that a value outside the enumeration simply reaches the default case.
// AV_PIX_FMT_NONE is the mark for unsupported that ScalerSupports and Convert test.
AVPixelFormat AvFormatOf(MI_S32 format) {
    switch (format) {
    case MI_SYS_PIXEL_FRAME_YUV422_YUYV:
        return AV_PIX_FMT_YUYV422;
    case MI_SYS_PIXEL_FRAME_YUV422_UYVY:
        return AV_PIX_FMT_UYVY422;
    case MI_SYS_PIXEL_FRAME_YUV422_YVYU:
        return AV_PIX_FMT_YVYU422;
    case MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420:
        return AV_PIX_FMT_NV12;
    // The 32-bit formats name the word from its top byte down; in memory a
    // little-endian word lies the other way round.
    case MI_SYS_PIXEL_FRAME_ARGB8888:
        // An ARGB8888 word 0xAARRGGBB lies in memory as BB GG RR AA, which libswscale calls BGRA.
        return AV_PIX_FMT_BGRA;
    case MI_SYS_PIXEL_FRAME_ABGR8888:
        return AV_PIX_FMT_RGBA;
    case MI_SYS_PIXEL_FRAME_BGRA8888:
        return AV_PIX_FMT_ARGB;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Bytes from one pixel to the next in plane 0 of a packed format.
MI_U32 PackedBytes(MI_SYS_PixelFormat_e format) {
    // Not meant for NV12, which would get the 2 of the 4:2:2 orders; callers branch on NV12 first.
    switch (format) {
    case MI_SYS_PIXEL_FRAME_ARGB8888:
    case MI_SYS_PIXEL_FRAME_ABGR8888:
    case MI_SYS_PIXEL_FRAME_BGRA8888:
        return 4;
    default:
        return 2;
    }
}

// The conversions without scaling that every live picture takes (capture to
// the processing format and back), done without libswscale: at about twice its
// speed, or as plain row copies when the format stays.
bool SameSize(const MI_SYS_FrameData_t &src, const uint8_t *const srcPlanes[2], const MI_SYS_FrameData_t &dst) {
    // Expects srcPlanes to point at the window's corner already and the window to have exactly the
    // size of dst, so the size is taken from dst alone. srcPlanes[1] is read for NV12 sources
    // only.
    const MI_U32 w = dst.u16Width, h = dst.u16Height;
    MI_U8 *const out0 = static_cast<MI_U8 *>(dst.pVirAddr[0]);
    MI_U8 *const out1 = static_cast<MI_U8 *>(dst.pVirAddr[1]);
    const bool srcNv12 = src.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    const bool dstNv12 = dst.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    if (src.ePixelFormat == dst.ePixelFormat) {
        // Only the pixels of a row are copied, as the two strides may differ and the padding is
        // not ours: 1280 pixels are 1280 bytes of NV12 luma or 2560 bytes of YUYV.
        const MI_U32 rowBytes = srcNv12 ? w : w * PackedBytes(src.ePixelFormat);
        for (MI_U32 y = 0; y < h; ++y)
            memcpy(out0 + y * dst.u32Stride[0], srcPlanes[0] + y * src.u32Stride[0], rowBytes);
        // A chroma row holds w / 2 pairs of two bytes, thus w bytes. An odd height rounds up, so 5
        // luma rows have 3 chroma rows. For packed formats the loop ends at once.
        for (MI_U32 y = 0; srcNv12 && y < (h + 1) / 2; ++y)
            memcpy(out1 + y * dst.u32Stride[1], srcPlanes[1] + y * src.u32Stride[1], w);
        return true;
    }
    if (dstNv12)
        return PackedToNv12(src.ePixelFormat, srcPlanes[0], src.u32Stride[0], w, h, out0, dst.u32Stride[0], out1,
                            dst.u32Stride[1]);
    if (srcNv12)
        return Nv12ToPacked(srcPlanes[0], src.u32Stride[0], srcPlanes[1], src.u32Stride[1], w, h,
                            dst.ePixelFormat, out0, dst.u32Stride[0]);
    // Two different packed formats end here, and false sends the picture on to libswscale.
    return false;
}

}  // namespace

bool ScalerSupports(MI_S32 format) {
    return AvFormatOf(format) != AV_PIX_FMT_NONE;
}

Scaler::~Scaler() {
    // sws_freeContext accepts null, so a Scaler that never needed libswscale is fine.
    sws_freeContext(context_);
}

bool Scaler::Convert(const MI_SYS_FrameData_t &src, const MI_SYS_WindowRect_t &crop, const MI_SYS_FrameData_t &dst) {
    const AVPixelFormat srcFormat = AvFormatOf(RawEnum(src.ePixelFormat));
    const AVPixelFormat dstFormat = AvFormatOf(RawEnum(dst.ePixelFormat));
    if (srcFormat == AV_PIX_FMT_NONE || dstFormat == AV_PIX_FMT_NONE || dst.u16Width == 0 || dst.u16Height == 0)
        return false;
    MI_U32 x = 0, y = 0, w = src.u16Width, h = src.u16Height;
    // A window with either side 0 means the whole picture.
    if (crop.u16Width != 0 && crop.u16Height != 0) {
        // Corners go down to even positions because chroma is shared by pixel pairs, and in NV12
        // by row pairs. For a source 1920 wide, a crop at 1801 of width 200 gives x = 1800 and w =
        // min(200, 120) = 120. A corner past the edge leaves w or h at 0, refused below.
        x = std::min<MI_U32>(crop.u16X & ~1u, src.u16Width);
        y = std::min<MI_U32>(crop.u16Y & ~1u, src.u16Height);
        w = std::min<MI_U32>(crop.u16Width, src.u16Width - x);
        h = std::min<MI_U32>(crop.u16Height, src.u16Height - y);
    }
    if (w == 0 || h == 0)
        return false;

    const uint8_t *srcPlanes[4] = {};
    int srcStrides[4] = {};
    const MI_U8 *base0 = static_cast<const MI_U8 *>(src.pVirAddr[0]);
    if (src.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420) {
        srcPlanes[0] = base0 + y * src.u32Stride[0] + x;
        // Chroma has half the rows, but x bytes is still the right offset: x / 2 pairs of two
        // bytes each. The corner (100, 50) lies in chroma row 25 at byte 100.
        srcPlanes[1] = static_cast<const MI_U8 *>(src.pVirAddr[1]) + (y / 2) * src.u32Stride[1] + x;
        srcStrides[1] = static_cast<int>(src.u32Stride[1]);
    } else {
        srcPlanes[0] = base0 + y * src.u32Stride[0] + x * PackedBytes(src.ePixelFormat);
    }
    srcStrides[0] = static_cast<int>(src.u32Stride[0]);

    // Odd widths are left to libswscale, since the direct routines work on pixel pairs. A false
    // from SameSize is no error, just the signal to go on.
    if (w == dst.u16Width && h == dst.u16Height && w % 2 == 0 && SameSize(src, srcPlanes, dst))
        return true;

    uint8_t *dstPlanes[4] = {};
    int dstStrides[4] = {};
    for (MI_U32 i = 0; i < dst.u32PlaneNum && i < MI_SYS_MAX_PLANES; ++i) {
        dstPlanes[i] = static_cast<uint8_t *>(dst.pVirAddr[i]);
        dstStrides[i] = static_cast<int>(dst.u32Stride[i]);
    }

    // Returns the same context while sizes and formats stay, else frees it and makes a new one.
    // The old pointer may be dead afterwards, so the result must replace it, null included.
    context_ = sws_getCachedContext(context_, static_cast<int>(w), static_cast<int>(h), srcFormat, dst.u16Width,
                                    dst.u16Height, dstFormat, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr)
        return false;
    // sws_scale returns the number of rows written; zero or a negative value counts as failure.
    return sws_scale(context_, srcPlanes, srcStrides, 0, static_cast<int>(h), dstPlanes, dstStrides) > 0;
}

std::shared_ptr<Buffer> RotateNv12(const MI_SYS_FrameData_t &src, MI_U32 rotation) {
    const MI_U32 w = src.u16Width, h = src.u16Height;
    if (src.ePixelFormat != MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420 || w % 2 != 0 || h % 2 != 0)
        return nullptr;
    const bool quarter = rotation == MI_SYS_ROTATE_90 || rotation == MI_SYS_ROTATE_270;
    // A quarter turn swaps the sides: 1920x1080 becomes 1080x1920.
    const MI_U32 ow = quarter ? h : w, oh = quarter ? w : h;
    std::shared_ptr<Buffer> out =
        Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, static_cast<MI_U16>(ow), static_cast<MI_U16>(oh));
    if (!out)
        return nullptr;
    const MI_SYS_FrameData_t &dst = out->info.stFrameData;
    // Where source pixel (x, y) of a plane of pw x ph lands.
    auto place = [rotation](MI_U32 x, MI_U32 y, MI_U32 pw, MI_U32 ph, MI_U32 *dx, MI_U32 *dy) {
        // pw and ph are the sides before the turn. With a 4x2 plane at 90 degrees, (0, 0) lands at
        // (1, 0), the top right corner, and (3, 1) at (0, 3), the bottom left. An unknown rotation
        // leaves the pixels in place.
        switch (rotation) {
        case MI_SYS_ROTATE_90:
            *dx = ph - 1 - y;
            *dy = x;
            break;
        case MI_SYS_ROTATE_180:
            *dx = pw - 1 - x;
            *dy = ph - 1 - y;
            break;
        case MI_SYS_ROTATE_270:
            *dx = y;
            *dy = pw - 1 - x;
            break;
        default:
            *dx = x;
            *dy = y;
            break;
        }
    };
    const MI_U8 *sy = static_cast<const MI_U8 *>(src.pVirAddr[0]);
    MI_U8 *dy0 = static_cast<MI_U8 *>(dst.pVirAddr[0]);
    for (MI_U32 y = 0; y < h; ++y) {
        for (MI_U32 x = 0; x < w; ++x) {
            MI_U32 dx, dy;
            place(x, y, w, h, &dx, &dy);
            dy0[dy * dst.u32Stride[0] + dx] = sy[y * src.u32Stride[0] + x];
        }
    }
    const MI_U8 *suv = static_cast<const MI_U8 *>(src.pVirAddr[1]);
    MI_U8 *duv = static_cast<MI_U8 *>(dst.pVirAddr[1]);
    for (MI_U32 y = 0; y < h / 2; ++y) {
        for (MI_U32 x = 0; x < w / 2; ++x) {
            MI_U32 dx, dy;
            // Coordinates count chroma pairs here, not bytes, hence the factor 2 below. Both bytes
            // of a pair move together, so U and V keep their order.
            place(x, y, w / 2, h / 2, &dx, &dy);
            duv[dy * dst.u32Stride[1] + 2 * dx] = suv[y * src.u32Stride[1] + 2 * x];
            duv[dy * dst.u32Stride[1] + 2 * dx + 1] = suv[y * src.u32Stride[1] + 2 * x + 1];
        }
    }
    return out;
}

}  // namespace misim
