// The source's raw picture file: every picture reaches the bridge's buffer as
// converting the whole picture at once gives it, in every file format and
// buffer format, the last band of rows shorter than the others, and the file
// played again from its start after its last whole picture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "sim/core/buffer.h"
#include "sim/front/scaler.h"
#include "sim/front/yuv_file.h"

namespace {

using misim::Buffer;
using misim::YuvFileFormat;

// 64x36: the rows are no multiple of the reader's bands.
constexpr MI_U16 kW = 64, kH = 36;

size_t Bytes(YuvFileFormat format) { return format == YuvFileFormat::kYuyv ? kW * kH * 2 : kW * kH * 3 / 2; }

// Picture n of the file: bytes that differ by row, column and picture.
std::vector<MI_U8> Picture(YuvFileFormat format, int n) {
    std::vector<MI_U8> bytes(Bytes(format));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<MI_U8>(i * 7 + (i / kW) * 13 + n * 41);
    return bytes;
}

// What the reader must give for a picture: the whole picture converted at once.
std::shared_ptr<Buffer> Expected(YuvFileFormat format, const std::vector<MI_U8> &file,
                                 MI_SYS_PixelFormat_e to) {
    std::vector<MI_U8> nv12 = file;
    if (format == YuvFileFormat::kI420) {
        const size_t luma = kW * kH, quarter = luma / 4;
        for (size_t i = 0; i < quarter; ++i) {
            nv12[luma + 2 * i] = file[luma + i];
            nv12[luma + 2 * i + 1] = file[luma + quarter + i];
        }
    }
    MI_SYS_FrameData_t src{};
    src.u16Width = kW;
    src.u16Height = kH;
    src.pVirAddr[0] = nv12.data();
    if (format == YuvFileFormat::kYuyv) {
        src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
        src.u32PlaneNum = 1;
        src.u32Stride[0] = kW * 2;
    } else {
        src.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
        src.u32PlaneNum = 2;
        src.pVirAddr[1] = nv12.data() + kW * kH;
        src.u32Stride[0] = src.u32Stride[1] = kW;
    }
    std::shared_ptr<Buffer> out = Buffer::Frame(to, kW, kH);
    misim::Scaler scaler;
    EXPECT_TRUE(scaler.Convert(src, MI_SYS_WindowRect_t{}, out->info.stFrameData));
    return out;
}

misim::HdmiSourceState Playing(const std::string &path, YuvFileFormat format) {
    misim::HdmiSourceState state;
    state.connected = true;
    state.width = kW;
    state.height = kH;
    state.content = misim::HdmiContent::kYuvFile;
    state.yuvFile = path;
    state.yuvFormat = format;
    return state;
}

TEST(YuvFileReader, GivesEachPictureAsAWholeConversionAndLoops) {
    const struct {
        YuvFileFormat file;
        const char *name;
    } kFiles[] = {{YuvFileFormat::kNv12, "nv12"}, {YuvFileFormat::kYuyv, "yuyv"}, {YuvFileFormat::kI420, "i420"}};
    for (const auto &f : kFiles) {
        for (MI_SYS_PixelFormat_e to : {MI_SYS_PIXEL_FRAME_YUV422_YUYV, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420}) {
            SCOPED_TRACE(std::string(f.name) + " file into format " + std::to_string(to));
            // Three whole pictures and half of a fourth, which is never shown.
            const std::string path = fronttest::Box().Root() + "/clip." + f.name;
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                for (int n = 0; n < 4; ++n) {
                    const std::vector<MI_U8> p = Picture(f.file, n);
                    out.write(reinterpret_cast<const char *>(p.data()),
                              static_cast<std::streamsize>(n < 3 ? p.size() : p.size() / 2));
                }
            }
            const misim::HdmiSourceState state = Playing(path, f.file);
            misim::YuvFileReader reader;
            for (int shown = 0; shown < 7; ++shown) {
                const int n = shown % 3;
                std::shared_ptr<Buffer> got = Buffer::Frame(to, kW, kH);
                ASSERT_TRUE(reader.Next(state, got->info.stFrameData)) << "picture " << shown;
                std::shared_ptr<Buffer> want = Expected(f.file, Picture(f.file, n), to);
                const size_t bytes = to == MI_SYS_PIXEL_FRAME_YUV422_YUYV ? kW * kH * 2 : kW * kH * 3 / 2;
                EXPECT_EQ(memcmp(got->info.stFrameData.pVirAddr[0], want->info.stFrameData.pVirAddr[0], bytes), 0)
                    << "picture " << shown << " should be the file's picture " << n;
            }
        }
    }
}

TEST(YuvFileReader, AFileWithoutAWholePictureGivesNone) {
    const std::string path = fronttest::Box().Root() + "/short.nv12";
    std::ofstream(path, std::ios::binary) << std::string(kW * kH, 'x');
    misim::HdmiSourceState state = Playing(path, YuvFileFormat::kNv12);
    misim::YuvFileReader reader;
    std::shared_ptr<Buffer> got = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV422_YUYV, kW, kH);
    EXPECT_FALSE(reader.Next(state, got->info.stFrameData));
    EXPECT_FALSE(reader.Next(state, got->info.stFrameData));
    state.yuvFile = path + ".gone";
    EXPECT_FALSE(reader.Next(state, got->info.stFrameData));
}

}  // namespace
