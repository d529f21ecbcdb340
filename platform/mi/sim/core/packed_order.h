// Where the samples lie in one 4-byte group (two pixels) of a packed 4:2:2
// picture, for each of the four packed orders.
#pragma once

#include "mi.h"

namespace misim {

struct PackedOrder {
    int y0, u, y1, v;
};

// False for a format that is not packed 4:2:2.
inline bool PackedOrderOf(MI_SYS_PixelFormat_e format, PackedOrder *order)
{
    switch (format) {
    case MI_SYS_PIXEL_FRAME_YUV422_YUYV:
        *order = {0, 1, 2, 3};
        return true;
    case MI_SYS_PIXEL_FRAME_YUV422_UYVY:
        *order = {1, 0, 3, 2};
        return true;
    case MI_SYS_PIXEL_FRAME_YUV422_YVYU:
        *order = {0, 3, 2, 1};
        return true;
    case MI_SYS_PIXEL_FRAME_YUV422_VYUY:
        *order = {1, 2, 3, 0};
        return true;
    default:
        return false;
    }
}

}  // namespace misim
