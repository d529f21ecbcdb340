/*
 * Reads the pictures of a raw file one after another and converts each to the caller's size and
 * format. Next opens the file if needed, then picks one of two paths: bands of rows when sizes
 * match, or a whole picture in memory otherwise. Both find their data from the picture number
 * times the picture size, so starting over only means setting the number to 0. The buffers, scaler
 * and position belong to the reader and are used without a lock, so calls to Next must not
 * overlap.
 */
#include "sim/front/yuv_file.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace misim {

namespace {

// Rows a band holds: 16 rows of 1920 pixels of NV12 are 45 KiB, which stay in
// the cache between the read and the conversion.
constexpr MI_U32 kBandRows = 16;

// Packed 4:2:2 takes 2 bytes a pixel, NV12 and I420 1.5: 1920x1080 gives 4147200 or 3110400 bytes.
// The cast keeps the product from being computed in 32 bits where size_t is wider.
size_t PictureBytes(YuvFileFormat format, MI_U32 width, MI_U32 height) {
    const size_t pixels = static_cast<size_t>(width) * height;
    return format == YuvFileFormat::kYuyv ? pixels * 2 : pixels * 3 / 2;
}

}  // namespace

YuvFileReader::~YuvFileReader() {
    if (fd_ >= 0)
        close(fd_);
}

bool YuvFileReader::Open(const HdmiSourceState &state) {
    const std::string path = HdmiSourceYuvPath(state);
    if (fd_ >= 0 && path == path_ && state.yuvFormat == format_ && state.width == width_ &&
        state.height == height_)
        return true;
    if (fd_ >= 0)
        close(fd_);
    // If this fails, fd_ is negative and the reuse test above cannot pass, so each later call
    // tries again and a file that appears later is picked up.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    path_ = path;
    format_ = state.yuvFormat;
    width_ = state.width;
    height_ = state.height;
    pictureBytes_ = PictureBytes(format_, width_, height_);
    picture_ = 0;
    if (fd_ >= 0)
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd_ >= 0;
}

// pread may return fewer bytes than asked, so it is repeated until all are there. End of file or
// an error gives false, with the buffer perhaps partly filled.
bool YuvFileReader::ReadAt(MI_U8 *to, size_t bytes, size_t offset) const {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd_, to + done, bytes - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool YuvFileReader::Next(const HdmiSourceState &state, const MI_SYS_FrameData_t &dst) {
    if (state.width == 0 || state.height == 0 || !Open(state))
        return false;
    // I420 keeps U and V in separate planes, and an odd height would split a chroma row, so both
    // go through ReadWhole.
    const bool bands = format_ != YuvFileFormat::kI420 && dst.u16Width == width_ && dst.u16Height == height_ &&
                       (height_ % 2) == 0;
    // With three pictures in the file, the fourth call fails at number 3, goes back to 0 and
    // delivers the first again. A failure at number 0 ends at once, as there is nothing to go back
    // to.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bands ? ReadInBands(dst) : ReadWhole(dst)) {
            ++picture_;
            return true;
        }
        if (picture_ == 0)
            return false;
        picture_ = 0;  // the end of the file: play it again from the start
    }
    return false;
}

bool YuvFileReader::ReadInBands(const MI_SYS_FrameData_t &dst) {
    const size_t base = picture_ * pictureBytes_;
    const MI_U32 w = width_, h = height_;
    MI_U8 *const out0 = static_cast<MI_U8 *>(dst.pVirAddr[0]);
    MI_U8 *const out1 = static_cast<MI_U8 *>(dst.pVirAddr[1]);
    const bool yuyv = format_ == YuvFileFormat::kYuyv;
    const MI_U32 rowBytes = yuyv ? w * 2 : w;
    const bool dstYuyv = dst.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    const bool dstNv12 = dst.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    // Strides must equal the row size and the chroma must follow the luma directly, or a single
    // read would put rows in the wrong place.
    if ((yuyv && dstYuyv && dst.u32Stride[0] == rowBytes) ||
        (!yuyv && dstNv12 && dst.u32Stride[0] == w && dst.u32Stride[1] == w && out1 == out0 + size_t(w) * h)) {
        // The file's layout: the picture goes where it belongs in one read.
        return ReadAt(out0, pictureBytes_, base);
    }
    const size_t lumaBand = size_t(rowBytes) * kBandRows;
    raw_.resize(yuyv ? lumaBand : lumaBand + lumaBand / 2);
    for (MI_U32 y = 0; y < h; y += kBandRows) {
        // The last band may be shorter: at 1080 rows it starts at 1072 and has 8 rows, with 4
        // chroma rows from row 536. Band height and picture height are even, so the halves are
        // exact.
        const MI_U32 rows = std::min(kBandRows, h - y);
        MI_SYS_FrameData_t src{};
        src.u16Width = width_;
        src.u16Height = static_cast<MI_U16>(rows);
        src.pVirAddr[0] = raw_.data();
        src.u32Stride[0] = rowBytes;
        if (!ReadAt(raw_.data(), size_t(rowBytes) * rows, base + size_t(rowBytes) * y))
            return false;
        if (yuyv) {
            src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
            src.u32PlaneNum = 1;
        } else {
            MI_U8 *chroma = raw_.data() + lumaBand;
            if (!ReadAt(chroma, size_t(w) * (rows / 2), base + size_t(w) * h + size_t(w) * (y / 2)))
                return false;
            src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
            src.u32PlaneNum = 2;
            src.pVirAddr[1] = chroma;
            src.u32Stride[1] = w;
        }
        // This describes the same rows inside dst; the memory stays the caller's.
        MI_SYS_FrameData_t band = dst;
        band.u16Height = static_cast<MI_U16>(rows);
        band.pVirAddr[0] = out0 + size_t(dst.u32Stride[0]) * y;
        if (dstNv12)
            band.pVirAddr[1] = out1 + size_t(dst.u32Stride[1]) * (y / 2);
        if (!scaler_.Convert(src, MI_SYS_WindowRect_t{}, band))
            return false;
    }
    return true;
}

bool YuvFileReader::ReadWhole(const MI_SYS_FrameData_t &dst) {
    raw_.resize(pictureBytes_);
    if (!ReadAt(raw_.data(), pictureBytes_, picture_ * pictureBytes_))
        return false;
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
            // For 4x2 pixels, quarter is 2: U0 U1 V0 V1 becomes U0 V0 U1 V1.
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
