#include "sim/front/yuv_file.h"

#include <cstring>

namespace misim {

namespace {

size_t PictureBytes(YuvFileFormat format, MI_U32 width, MI_U32 height) {
    const size_t pixels = static_cast<size_t>(width) * height;
    return format == YuvFileFormat::kYuyv ? pixels * 2 : pixels * 3 / 2;
}

}  // namespace

YuvFileReader::~YuvFileReader() {
    if (file_ != nullptr)
        fclose(file_);
}

bool YuvFileReader::Open(const HdmiSourceState &state) {
    const std::string path = HdmiSourceYuvPath(state);
    if (file_ != nullptr && path == path_ && state.yuvFormat == format_ && state.width == width_ &&
        state.height == height_)
        return true;
    if (file_ != nullptr)
        fclose(file_);
    file_ = fopen(path.c_str(), "rbe");
    path_ = path;
    format_ = state.yuvFormat;
    width_ = state.width;
    height_ = state.height;
    raw_.resize(PictureBytes(format_, width_, height_));
    return file_ != nullptr;
}

bool YuvFileReader::Next(const HdmiSourceState &state, const MI_SYS_FrameData_t &dst) {
    if (state.width == 0 || state.height == 0 || !Open(state))
        return false;
    if (fread(raw_.data(), 1, raw_.size(), file_) != raw_.size()) {
        // End of the file: play it again from the start.
        rewind(file_);
        if (fread(raw_.data(), 1, raw_.size(), file_) != raw_.size())
            return false;
    }
    MI_SYS_FrameData_t src{};
    src.u16Width = width_;
    src.u16Height = height_;
    const size_t lumaBytes = static_cast<size_t>(width_) * height_;
    if (format_ == YuvFileFormat::kYuyv) {
        src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
        src.u32PlaneNum = 1;
        src.pVirAddr[0] = raw_.data();
        src.u32Stride[0] = width_ * 2u;
    } else {
        MI_U8 *chroma = raw_.data() + lumaBytes;
        if (format_ == YuvFileFormat::kI420) {
            // Planar U and V become the interleaved chroma plane of NV12.
            const size_t quarter = lumaBytes / 4;
            nv12_.resize(quarter * 2);
            for (size_t i = 0; i < quarter; ++i) {
                nv12_[2 * i] = chroma[i];
                nv12_[2 * i + 1] = chroma[quarter + i];
            }
            chroma = nv12_.data();
        }
        src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
        src.u32PlaneNum = 2;
        src.pVirAddr[0] = raw_.data();
        src.pVirAddr[1] = chroma;
        src.u32Stride[0] = width_;
        src.u32Stride[1] = width_;
    }
    return scaler_.Convert(src, MI_SYS_WindowRect_t{}, dst);
}

}  // namespace misim
