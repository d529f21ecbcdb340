/*
 * Draws a moving NV12 picture whose top band holds the frame number, and reads that number back
 * from decoded luma. DrawPattern and ReadFrameNumber share no state; they agree through
 * NumberBlock, the bit order (highest first) and the two luma levels, so a change to one of these
 * must suit both.
 */
#include "test_pattern.h"

#include <algorithm>

namespace simstream {

namespace {

constexpr uint8_t kDark = 16;
constexpr uint8_t kBright = 235;

uint32_t XorShift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

}  // namespace

// Width 360 gives 22, so 16 blocks cover 352 columns and the other 8 stay dark.
int NumberBlock(int width) {
    return std::max(4, (width / kNumberBits) & ~1);
}

void DrawPattern(Pattern pattern, uint32_t frame, int width, int height, uint8_t *luma,
                 size_t lumaStride, uint8_t *cbcr, size_t chromaStride) {
    const int block = NumberBlock(width);
    // The noise depends on the frame number alone, so a frame can be drawn again identically. The
    // + 1 keeps frame 0 from seeding with 0, which XorShift would never leave.
    uint32_t seed = frame * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = luma + y * lumaStride;
        if (y < block) {
            for (int x = 0; x < width; ++x) {
                const int bit = x / block;
                // Frame 5 lights blocks 13 and 15. Higher bits are lost: 65541 also shows as 5.
                // The first test also keeps the shift from going negative.
                const bool on = bit < kNumberBits && ((frame >> (kNumberBits - 1 - bit)) & 1);
                row[x] = on ? kBright : kDark;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            int v = (x + y + 4 * static_cast<int>(frame)) & 0xff;
            if (pattern == Pattern::kNoise) {
                seed = XorShift(seed);
                // Half the ramp plus 0 to 127 gives at most 254.
                v = (v >> 1) + static_cast<int>(seed & 0x7f);
            }
            row[x] = static_cast<uint8_t>(std::min(v, 255));
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        uint8_t *row = cbcr + y * chromaStride;
        for (int x = 0; x < width / 2; ++x) {
            row[2 * x] = static_cast<uint8_t>(96 + ((x + frame) & 63));
            row[2 * x + 1] = static_cast<uint8_t>(160 - ((y + frame) & 63));
        }
    }
}

// Samples one pixel at the centre of a block, farthest from edges blurred by coding. Pictures
// narrower than 64 pixels give -1, as 16 blocks of 4 do not fit.
long ReadFrameNumber(const uint8_t *luma, int width, int height, size_t stride) {
    const int block = NumberBlock(width);
    if (block > height || block * kNumberBits > width)
        return -1;
    long number = 0;
    const uint8_t *row = luma + (block / 2) * stride;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const uint8_t v = row[bit * block + block / 2];
        if (v > 160)
            number = (number << 1) | 1;
        else if (v < 90)
            number <<= 1;
        else
            return -1;
    }
    return number;
}

}  // namespace simstream
