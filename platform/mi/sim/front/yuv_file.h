// Pictures of a raw YUV file for the virtual HDMI source, played in a loop.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mi.h"
#include "sim/front/hdmi_source.h"
#include "sim/front/scaler.h"

namespace misim {

class YuvFileReader {
public:
    YuvFileReader() = default;
    ~YuvFileReader();
    YuvFileReader(const YuvFileReader &) = delete;
    YuvFileReader &operator=(const YuvFileReader &) = delete;

    // Fills dst (packed 4:2:2 or NV12, any size) with the next picture of the
    // file the state names, opening it again when the file, its format or the
    // size changed. False when the file cannot be read or holds no whole
    // picture.
    bool Next(const HdmiSourceState &state, const MI_SYS_FrameData_t &dst);

private:
    bool Open(const HdmiSourceState &state);

    FILE *file_ = nullptr;
    std::string path_;
    YuvFileFormat format_ = YuvFileFormat::kI420;
    MI_U16 width_ = 0, height_ = 0;
    std::vector<MI_U8> raw_;
    std::vector<MI_U8> nv12_;  // an I420 picture rearranged
    Scaler scaler_;
};

}  // namespace misim
