// Brings a raw picture of the formats a processing port delivers (NV12 and the
// packed 4:2:2 orders) into the 4:2:0 planes an encoder takes, copying only what
// has to change.
#pragma once

#include <vector>

#include "sim/encoders/encoder.h"

namespace misim {

class Yuv420Converter {
public:
    // False for a pixel format without a conversion, a missing plane or an odd
    // size. The view points into the frame or into this converter's scratch
    // memory, valid until the next call.
    bool Convert(const MI_SYS_FrameData_t &frame, bool nv12Ok, Yuv420View *view);

private:
    std::vector<MI_U8> scratch_;
};

}  // namespace misim
