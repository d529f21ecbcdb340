// The same-size conversions between the packed 4:2:2 orders and the 4:2:0
// layouts that capture, processing and the encoders do on every picture: the
// chroma of two rows is averaged going down to 4:2:0 (rounding halves up) and
// repeated going up. Sixteen pixels at a time on SSE2 machines, one pixel pair
// at a time elsewhere; both give the same bytes.
#pragma once

#include "mi.h"

namespace misim {

// Packed 4:2:2 of format (any of the four orders) to NV12, w x h pixels (w even).
// False for a format that is not packed 4:2:2.
bool PackedToNv12(MI_SYS_PixelFormat_e format, const MI_U8 *src, MI_U32 srcStride, MI_U32 w, MI_U32 h,
                  MI_U8 *luma, MI_U32 lumaStride, MI_U8 *chroma, MI_U32 chromaStride);

// NV12 to packed 4:2:2 of format, w x h pixels (w even). False for a format that
// is not packed 4:2:2.
bool Nv12ToPacked(const MI_U8 *luma, MI_U32 lumaStride, const MI_U8 *chroma, MI_U32 chromaStride, MI_U32 w,
                  MI_U32 h, MI_SYS_PixelFormat_e format, MI_U8 *dst, MI_U32 dstStride);

// The interleaved CbCr plane of NV12 (cw x ch pairs) split into planar Cb and Cr
// of cw x ch samples each, outStride bytes a row.
void SplitChroma(const MI_U8 *cbcr, MI_U32 stride, MI_U32 cw, MI_U32 ch, MI_U8 *cb, MI_U8 *cr,
                 MI_U32 outStride);

}  // namespace misim
