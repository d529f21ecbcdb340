// How a raw picture of the media library lies in a file: its planes one after
// the other, without row padding.
#pragma once

#include <cstddef>
#include <cstdint>

// Which side of the file module asks: the write side stores only the 4:2:2 and
// NV12 pictures, the read side also plays 32-bit RGB and Bayer pictures.
enum RawFrameUse { RAW_FRAME_WRITE, RAW_FRAME_READ };

typedef struct {
    unsigned int planes;  // 0 when the format is not handled
    size_t planeBytes[2];
} stRawFrameLayout_t;

// The layout of a picture of the pixel format and size; no planes for formats
// outside the table and for sizes that are not positive.
stRawFrameLayout_t RawFrameLayout(uint32_t format, int width, int height, RawFrameUse use);
