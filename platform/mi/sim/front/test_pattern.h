// The test picture of the virtual HDMI source, and its reader.
//
// Every picture carries its frame number and its capture time (SYS clock,
// microseconds) in a band of big black and white luma cells across the top:
// 4 rows of 32 cells, each cell 1/32 of the picture width and 1/27 of its height,
// rows 0 to 3 holding the frame number, the low and the high half of the capture
// time, and a CRC-32 of those twelve bytes (little-endian). Cells are placed in
// proportion to the picture size, so the stamp survives scaling to any size down
// to about 320x180 and lossy encoding; the reader samples the middle of each
// cell and refuses pictures whose check word does not match (a raw file, a
// cropped or rotated picture, a stored no-signal picture).
//
// Below the band: colour bars with a white box that moves across them by 8
// pixels a frame, and in the bottom quarter fresh noise every frame, so that an
// encoder has motion and detail to spend its bits on.
#pragma once

#include "mi.h"

namespace misim {

struct TestPatternStamp {
    MI_U32 frame = 0;
    MI_U64 pts = 0;  // capture time, microseconds of the SYS clock

    bool operator==(const TestPatternStamp &o) const { return frame == o.frame && pts == o.pts; }
};

// Pixel formats DrawTestPattern can fill.
bool TestPatternCanDraw(MI_SYS_PixelFormat_e format);

// Fills a picture (planes and strides as the record says) with the test
// picture of stamp. False for a format TestPatternCanDraw refuses, a size below
// 32x27 or an odd width.
bool DrawTestPattern(const TestPatternStamp &stamp, const MI_SYS_FrameData_t &frame);

// Reads the stamp from a luma plane: width x height samples, rowStride bytes
// from one row to the next and pixelStride bytes from one sample to the next
// (1 for planar formats; 2 for packed 4:2:2, with luma pointing at the first
// luma byte). False when the picture carries no valid stamp.
bool ReadTestPattern(const MI_U8 *luma, MI_U32 width, MI_U32 height, MI_U32 rowStride,
                     MI_U32 pixelStride, TestPatternStamp *stamp);

// The same for a picture of the simulated SoC (NV12 or packed 4:2:2).
bool ReadTestPatternFrame(const MI_SYS_FrameData_t &frame, TestPatternStamp *stamp);

}  // namespace misim
