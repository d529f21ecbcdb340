// Scaling and pixel-format conversion of raw pictures (libswscale), and the
// quarter-turn rotations, for the capture and processing stages.
#pragma once

#include <memory>

#include "mi.h"
#include "sim/core/buffer.h"

struct SwsContext;

namespace misim {

// Pixel formats the scaler reads and writes.
// format: the raw value of an MI_SYS_PixelFormat_e (see raw_enum.h).
bool ScalerSupports(MI_S32 format);

class Scaler {
public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler &) = delete;
    Scaler &operator=(const Scaler &) = delete;

    // Scales the window crop of src (the whole picture when crop has no size)
    // to the size and format of dst. The window is clipped to the picture and
    // its corners moved to even positions. False when a format is not
    // supported or nothing of the window is left.
    bool Convert(const MI_SYS_FrameData_t &src, const MI_SYS_WindowRect_t &crop, const MI_SYS_FrameData_t &dst);

private:
    SwsContext *context_ = nullptr;
};

// A new NV12 picture: src turned by rotation (MI_SYS_Rotate_e), clockwise.
// Null when src is not NV12 or has odd sizes.
std::shared_ptr<Buffer> RotateNv12(const MI_SYS_FrameData_t &src, MI_U32 rotation);

}  // namespace misim
