/*
 * Computes plane sizes from pixel format and picture size, so that reading and writing agree on
 * where each plane ends. The result starts with no planes, and a case fills it in only if the
 * asking side handles the format; callers take zero planes as nothing to transfer.
 */
#include "raw_frame.h"

#include "mi_types.h"

stRawFrameLayout_t RawFrameLayout(uint32_t format, int width, int height, RawFrameUse use)
{
    stRawFrameLayout_t layout = {0, {0, 0}};
    if (width <= 0 || height <= 0)
        return layout;
    // Widened before multiplying, so the product is not computed in int.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (format) {
    case MI_SYS_PIXEL_FRAME_YUV422_YUYV:
    case MI_SYS_PIXEL_FRAME_YUV422_UYVY:
    case MI_SYS_PIXEL_FRAME_YUV422_YVYU:
    case MI_SYS_PIXEL_FRAME_YUV422_VYUY:
        layout.planes = 1;
        layout.planeBytes[0] = pixels * 2;
        return layout;
    case MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420:
        // Full-size luma, then chroma at half the bytes: 1920x1080 gives 2073600 and 1036800.
        layout.planes = 2;
        layout.planeBytes[0] = pixels;
        layout.planeBytes[1] = pixels / 2;
        return layout;
    case MI_SYS_PIXEL_FRAME_ARGB8888:
    case MI_SYS_PIXEL_FRAME_ABGR8888:
    case MI_SYS_PIXEL_FRAME_BGRA8888:
        if (use == RAW_FRAME_READ) {
            layout.planes = 1;
            layout.planeBytes[0] = pixels * 4;
        }
        return layout;
    default:
        if (use == RAW_FRAME_READ && format >= MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE &&
            format <= MI_SYS_PIXEL_FRAME_RGB_BAYER_END) {
            layout.planes = 1;
            layout.planeBytes[0] = pixels;
        }
        return layout;
    }
}
