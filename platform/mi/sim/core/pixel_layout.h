// How a raw picture of a given pixel format and size lies in memory: planes one
// after another, rows without padding (the stride is the row's byte count), the
// semi-planar 4:2:0 chroma plane half the luma plane's size.
#pragma once

#include "mi.h"

namespace misim {

struct PixelLayout {
    MI_U32 planes = 0;
    MI_U32 stride[MI_SYS_MAX_PLANES] = {};
    MI_U32 rows[MI_SYS_MAX_PLANES] = {};

    MI_U32 PlaneSize(MI_U32 plane) const { return stride[plane] * rows[plane]; }
    MI_U32 TotalSize() const;
};

// False for a pixel format the simulated SoC does not know or an empty size.
bool LayoutOf(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height, PixelLayout *layout);

}  // namespace misim
