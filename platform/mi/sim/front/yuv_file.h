// Pictures of a raw YUV file for the virtual HDMI source, played in a loop.
#pragma once

#include <cstddef>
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
    // Picture number picture_ of the file into dst, read and converted a band
    // of rows at a time (the rows read are still in the cache when they are
    // converted), or straight into dst when it has the file's layout. dst has
    // the file's size, and the file is NV12 or packed 4:2:2. False on a short
    // read.
    bool ReadInBands(const MI_SYS_FrameData_t &dst);
    // The same through a whole picture in memory, for any size and format.
    bool ReadWhole(const MI_SYS_FrameData_t &dst);
    bool ReadAt(MI_U8 *to, size_t bytes, size_t offset) const;

    int fd_ = -1;
    std::string path_;
    YuvFileFormat format_ = YuvFileFormat::kI420;
    MI_U16 width_ = 0, height_ = 0;
    size_t pictureBytes_ = 0;
    size_t picture_ = 0;  // the next picture's number in the file
    std::vector<MI_U8> raw_;   // a whole picture, or a band of one
    std::vector<MI_U8> nv12_;  // an I420 picture rearranged
    Scaler scaler_;
};

}  // namespace misim
