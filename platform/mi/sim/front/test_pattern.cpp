/*
 * Draws a synthetic video frame with a machine-readable stamp across its top, and reads that stamp
 * back from a possibly scaled or re-encoded picture. DrawTestPattern builds a Painter for the
 * frame and walks down the rows, copying each painted row into NV12 planes or converting it to
 * packed 4:2:2; a row's key tells whether the output row above can be copied instead.
 * ReadTestPattern averages the middle of each cell, rebuilds the words and checks them. Both
 * directions share Words, CellTop and CellLeft, so layout changes reach writer and reader
 * together.
 */
#include "sim/front/test_pattern.h"

#include "sim/core/packed_order.h"
#include "sim/core/pixel_convert.h"

#include <cstring>
#include <vector>

namespace misim {

namespace {

// One cell is one bit, so a row of cells holds exactly one MI_U32.
constexpr MI_U32 kCols = 32;
constexpr MI_U32 kRows = 4;
constexpr MI_U32 kCellsDown = 27;  // cell height is 1/27 of the picture height
// Black and white of limited-range video luma; 128 in both chroma samples means no colour.
constexpr MI_U8 kBlack = 16;
constexpr MI_U8 kWhite = 235;
constexpr MI_U8 kNeutral = 128;

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
struct Yuv {
    MI_U8 y, u, v;
};
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// The common reflected CRC-32, bit by bit, which is fast enough for twelve bytes. The term 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, so it applies the polynomial
// without a branch.
MI_U32 Crc32(const MI_U8 *data, size_t size) {
    MI_U32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Shifts put the bytes in little-endian order whatever the host's order, so the check word is the
// same everywhere. A pts of 0x100000002 gives words[1] = 2 and words[2] = 1.
void Words(const TestPatternStamp &stamp, MI_U32 words[kRows]) {
    MI_U8 bytes[12];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<MI_U8>(stamp.frame >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<MI_U8>(stamp.pts >> (8 * i));
    words[0] = stamp.frame;
    words[1] = static_cast<MI_U32>(stamp.pts);
    words[2] = static_cast<MI_U32>(stamp.pts >> 32);
    words[3] = Crc32(bytes, sizeof(bytes));
}

// Multiplying before dividing keeps rounding errors from adding up, and neighbouring cells share
// an edge without a gap. At height 720 the edges are 0, 26, 53, 80 and 106.
MI_U32 CellTop(MI_U32 row, MI_U32 height) { return row * height / kCellsDown; }
MI_U32 CellLeft(MI_U32 col, MI_U32 width) { return col * width / kCols; }

// One row of the picture as NV12 holds it: luma, and Cb Cr pairs at half width.
struct Row {
    std::vector<MI_U8> y, uv;

    // Half as many pairs of two bytes is again width bytes. Chroma starts neutral, and the band
    // and noise painters rely on that, as they write luma only.
    explicit Row(MI_U32 width) : y(width), uv(width, kNeutral) {}
};

// Random luma for the noise rows, made once: each row of each frame starts at
// its own place in it.
constexpr size_t kNoiseBytes = 1u << 16;

const std::vector<MI_U8> &NoiseTable() {
    static const std::vector<MI_U8> table = [] {
        std::vector<MI_U8> bytes(kNoiseBytes);
        // A fixed, nonzero seed: the table is the same in every run, and this xorshift generator
        // would stay at zero if it began there.
        MI_U32 s = 0x9E3779B9u;
        for (MI_U8 &b : bytes) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // Gives 64 to 191, well inside the black and white levels.
            b = static_cast<MI_U8>(64 + (s & 127));
        }
        return bytes;
    }();
    return table;
}

class Painter {
public:
    // Needs the size limits that DrawTestPattern checks. At 1920x1080 the band ends at row 160,
    // the noise starts at 810 and the box covers rows 322 to 646.
    Painter(const TestPatternStamp &stamp, MI_U32 width, MI_U32 height)
        : stamp_(stamp), width_(width), height_(height), row_(width), bars_(width), boxed_(width) {
        Words(stamp, words_);
        bandBottom_ = CellTop(kRows, height);
        noiseTop_ = height - height / 4;
        boxTop_ = bandBottom_ + (noiseTop_ - bandBottom_) / 4;
        boxBottom_ = boxTop_ + (noiseTop_ - bandBottom_) / 2;
        // Steps by two because one chroma pair covers two pixels; the writes at x + 1 therefore
        // need an even width. At width 1920 the second bar starts at x = 240.
        for (MI_U32 x = 0; x < width; x += 2) {
            const Yuv c = kBars[x * 8 / width];
            bars_.y[x] = bars_.y[x + 1] = c.y;
            bars_.uv[x] = c.u;
            bars_.uv[x + 1] = c.v;
        }
        boxed_ = bars_;
        // Width and position are rounded down to even numbers so that the box starts and ends on a
        // chroma pair. At width 1920 the box is 240 wide and travel is 1680: frame 10 puts it at
        // 80, and frame 210 wraps to 0. Since boxLeft stays below travel, the box never passes the
        // right edge.
        const MI_U32 boxWidth = (width / 8) & ~1u;
        const MI_U32 travel = width - boxWidth;
        const MI_U32 boxLeft = travel == 0 ? 0 : ((stamp.frame * 8u) % travel) & ~1u;
        memset(&boxed_.y[boxLeft], kWhite, boxWidth);
        memset(&boxed_.uv[boxLeft], kNeutral, boxWidth);
    }

    // Rows with the same key are the same; -1: a row like no other.
    int Key(MI_U32 y) const {
        // Keys 0 to 3 are the band's cell rows, 4 the plain bars and 5 the bars with the box. The
        // loop finds the last cell row starting at or above y; at height 1080, row 85 gives 2.
        if (y < bandBottom_) {
            int cellRow = 0;
            while (cellRow + 1 < static_cast<int>(kRows) && y >= CellTop(cellRow + 1, height_))
                ++cellRow;
            return cellRow;
        }
        if (y < noiseTop_)
            return y >= boxTop_ && y < boxBottom_ ? kRows + 1 : kRows;
        return -1;
    }

    // Band and noise rows share row_, so the result must be used before the next call overwrites
    // it. The two bar rows stay unchanged for the painter's life.
    const Row &Paint(MI_U32 y) {
        const int key = Key(y);
        if (key == static_cast<int>(kRows))
            return bars_;
        if (key == static_cast<int>(kRows) + 1)
            return boxed_;
        if (key >= 0)
            PaintBand(static_cast<MI_U32>(key));
        else
            PaintNoise(y);
        return row_;
    }

private:
    // The cells cover the full width, so nothing of an earlier row is left. The word 0x80000001
    // paints only the first and the last cell white.
    void PaintBand(MI_U32 cellRow) {
        for (MI_U32 col = 0; col < kCols; ++col) {
            // Most significant bit first, left to right.
            const bool one = (words_[cellRow] >> (kCols - 1 - col)) & 1u;
            const MI_U32 left = CellLeft(col, width_);
            const MI_U32 right = CellLeft(col + 1, width_);
            memset(&row_.y[left], one ? kWhite : kBlack, right - left);
        }
    }

    void PaintNoise(MI_U32 y) {
        // A new place in the table for every row of every frame: fresh noise
        // each frame, the same noise for the same frame.
        const MI_U32 spread = static_cast<MI_U32>(kNoiseBytes - width_);
        // The start is below kNoiseBytes - width_, so the copy ends inside the table. At width
        // 1920 it lies between 0 and 63615. The products may wrap; they only scatter the start.
        const MI_U32 start = ((stamp_.frame * 2654435761u) ^ (y * 40503u)) % spread;
        memcpy(row_.y.data(), &NoiseTable()[start], width_);
    }

    const TestPatternStamp stamp_;
    const MI_U32 width_;
    const MI_U32 height_;
    MI_U32 words_[kRows];
    Row row_;     // band and noise rows are painted here
    Row bars_;    // a row of the colour bars
    Row boxed_;   // the same with the moving box
    MI_U32 bandBottom_, noiseTop_, boxTop_, boxBottom_;
};

}  // namespace

bool TestPatternCanDraw(MI_SYS_PixelFormat_e format) {
    PackedOrder order;
    return format == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420 || PackedOrderOf(format, &order);
}

bool DrawTestPattern(const TestPatternStamp &stamp, const MI_SYS_FrameData_t &frame) {
    const MI_U32 width = frame.u16Width;
    const MI_U32 height = frame.u16Height;
    // 32x27 gives each cell at least one pixel, and the upper width limit leaves at least half the
    // noise table to choose starts from.
    if (width < kCols || height < kCellsDown || width % 2 != 0 || width > kNoiseBytes / 2 ||
        !TestPatternCanDraw(frame.ePixelFormat))
        return false;
    Painter painter(stamp, width, height);
    MI_U8 *const plane0 = static_cast<MI_U8 *>(frame.pVirAddr[0]);
    const MI_U32 stride0 = frame.u32Stride[0];
    PackedOrder order;
    if (PackedOrderOf(frame.ePixelFormat, &order)) {
        int previous = -1;
        for (MI_U32 y = 0; y < height; ++y) {
            MI_U8 *out = plane0 + y * stride0;
            const int key = painter.Key(y);
            // Noise rows have key -1 and are painted each time. The first row never matches, so
            // the copy does not reach above the plane.
            if (key >= 0 && key == previous) {
                memcpy(out, out - stride0, width * 2);  // the same as the row above
                continue;
            }
            previous = key;
            const Row &row = painter.Paint(y);
            // One row is converted at a time, so the strides are never needed and can be 0.
            Nv12ToPacked(row.y.data(), 0, row.uv.data(), 0, width, 1, frame.ePixelFormat, out, 0);
        }
        return true;
    }
    MI_U8 *const plane1 = static_cast<MI_U8 *>(frame.pVirAddr[1]);
    const MI_U32 stride1 = frame.u32Stride[1];
    // No key equals -2, so the first chroma row is written from the painter and not copied from
    // above the plane.
    int previousChroma = -2;
    for (MI_U32 y = 0; y < height; ++y) {
        const Row &row = painter.Paint(y);
        memcpy(plane0 + y * stride0, row.y.data(), width);
        // NV12 has one chroma row for two luma rows, and the even one supplies it. An odd height
        // needs (height + 1) / 2 chroma rows: row 26 of 27 writes chroma row 13.
        if (y % 2 != 0)
            continue;
        MI_U8 *uv = plane1 + (y / 2) * stride1;
        const int key = painter.Key(y);
        if (key >= 0 && key == previousChroma) {
            memcpy(uv, uv - stride1, width);
            continue;
        }
        previousChroma = key;
        memcpy(uv, row.uv.data(), width);
    }
    return true;
}

bool ReadTestPattern(const MI_U8 *luma, MI_U32 width, MI_U32 height, MI_U32 rowStride,
                     MI_U32 pixelStride, TestPatternStamp *stamp) {
    if (luma == nullptr || width < kCols || height < kCellsDown || pixelStride == 0)
        return false;
    MI_U32 words[kRows] = {};
    for (MI_U32 row = 0; row < kRows; ++row) {
        const MI_U32 top = CellTop(row, height);
        const MI_U32 cellH = CellTop(row + 1, height) - top;
        for (MI_U32 col = 0; col < kCols; ++col) {
            const MI_U32 left = CellLeft(col, width);
            const MI_U32 cellW = CellLeft(col + 1, width) - left;
            // The middle half of the cell in each direction: away from the
            // edges that scaling and block coding blur.
            const MI_U32 x0 = left + cellW / 4, x1 = left + cellW - cellW / 4;
            // At 1280x720 the first cell is 40x26, so columns 10 to 29 and rows 6 to 19 are
            // averaged, 280 samples.
            const MI_U32 y0 = top + cellH / 4, y1 = top + cellH - cellH / 4;
            MI_U64 sum = 0;
            MI_U32 count = 0;
            for (MI_U32 y = y0; y < y1; ++y) {
                for (MI_U32 x = x0; x < x1; ++x) {
                    // The casts do the offset arithmetic in size_t, so it does not depend on
                    // 32-bit products.
                    sum += luma[static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * pixelStride];
                    ++count;
                }
            }
            if (count == 0)
                return false;
            // Shifting left makes the leftmost cell the highest bit, as PaintBand lays them out.
            // The threshold is (16 + 235) / 2 = 125; an average of 125 or more reads as 1.
            words[row] = (words[row] << 1) | (sum / count >= (kBlack + kWhite) / 2 ? 1u : 0u);
        }
    }
    TestPatternStamp read;
    read.frame = words[0];
    read.pts = (static_cast<MI_U64>(words[2]) << 32) | words[1];
    MI_U32 check[kRows];
    Words(read, check);
    // The caller's stamp is written only after this match and keeps its old value otherwise. An
    // entirely dark band is refused too: its words are all 0, but the CRC of twelve zero bytes is
    // not.
    if (check[3] != words[3])
        return false;
    *stamp = read;
    return true;
}

bool ReadTestPatternFrame(const MI_SYS_FrameData_t &frame, TestPatternStamp *stamp) {
    const MI_U8 *base = static_cast<const MI_U8 *>(frame.pVirAddr[0]);
    if (frame.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420)
        return ReadTestPattern(base, frame.u16Width, frame.u16Height, frame.u32Stride[0], 1, stamp);
    PackedOrder order;
    // The null test must come before y0 is added, since the sum would no longer be null for
    // ReadTestPattern to catch. The NV12 path passes base unchanged and leaves the test to it.
    if (base == nullptr || !PackedOrderOf(frame.ePixelFormat, &order))
        return false;
    return ReadTestPattern(base + order.y0, frame.u16Width, frame.u16Height, frame.u32Stride[0], 2, stamp);
}

}  // namespace misim
