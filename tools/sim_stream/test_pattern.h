// A moving NV12 test picture for feeding the encoders, with the frame number
// written into its top band as 16 black-or-white blocks that survive lossy
// coding and can be read back from the decoded luma.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simstream {

enum class Pattern {
    kMoving,  // a diagonal ramp that moves 4 pixels a frame
    kNoise,   // the ramp with pseudo-random texture: hard to compress
};

constexpr int kNumberBits = 16;

// Side of one number block for a picture width (even, at least 4).
int NumberBlock(int width);

// Fills an NV12 picture: luma rows of lumaStride bytes, then the CbCr plane.
void DrawPattern(Pattern pattern, uint32_t frame, int width, int height, uint8_t *luma,
                 size_t lumaStride, uint8_t *cbcr, size_t chromaStride);

// The number in the top band of a decoded luma plane; -1 when a block is
// neither clearly dark nor clearly bright.
long ReadFrameNumber(const uint8_t *luma, int width, int height, size_t stride);

}  // namespace simstream
