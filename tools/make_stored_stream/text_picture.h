// A still NV12 picture with one line of text in the middle, white on a dark
// background, drawn with a built-in 5x8 font (printable ASCII).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storedstream {

// Luma of the background and of the letters.
const uint8_t BackgroundLuma = 32;
const uint8_t TextLuma = 235;

// The picture's bytes: width x height luma, then the interleaved chroma plane of
// half the height. Width and height must be even and at least 16.
std::vector<uint8_t> TextPicture(const std::string &text, int width, int height);

}  // namespace storedstream
