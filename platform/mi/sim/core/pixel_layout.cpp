#include "sim/core/pixel_layout.h"

namespace misim {

namespace {

// Bytes per pixel of the single-plane formats; 0 for formats that are not.
MI_U32 PackedBytesPerPixel(MI_SYS_PixelFormat_e format) {
    switch (format) {
    case MI_SYS_PIXEL_FRAME_YUV422_YUYV:
    case MI_SYS_PIXEL_FRAME_YUV422_UYVY:
    case MI_SYS_PIXEL_FRAME_YUV422_YVYU:
    case MI_SYS_PIXEL_FRAME_YUV422_VYUY:
        return 2;
    case MI_SYS_PIXEL_FRAME_ARGB8888:
    case MI_SYS_PIXEL_FRAME_ABGR8888:
    case MI_SYS_PIXEL_FRAME_BGRA8888:
        return 4;
    default:
        break;
    }
    if (format >= MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE && format <= MI_SYS_PIXEL_FRAME_RGB_BAYER_END) {
        // 8-bit samples take a byte, deeper ones two.
        const int precision = (format - MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE) / 12;
        return precision == MI_SYS_DATA_PRECISION_8BPP ? 1 : 2;
    }
    return 0;
}

}  // namespace

MI_U32 PixelLayout::TotalSize() const {
    MI_U32 total = 0;
    for (MI_U32 plane = 0; plane < planes; ++plane)
        total += PlaneSize(plane);
    return total;
}

bool LayoutOf(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height, PixelLayout *layout) {
    if (width == 0 || height == 0)
        return false;
    PixelLayout out;
    if (format == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420) {
        // One CbCr pair per 2x2 luma block; odd sizes round the chroma plane up.
        out.planes = 2;
        out.stride[0] = width;
        out.rows[0] = height;
        out.stride[1] = (width + 1u) & ~1u;
        out.rows[1] = (height + 1u) / 2u;
    } else {
        const MI_U32 bytes = PackedBytesPerPixel(format);
        if (bytes == 0)
            return false;
        out.planes = 1;
        out.stride[0] = width * bytes;
        out.rows[0] = height;
    }
    *layout = out;
    return true;
}

}  // namespace misim
