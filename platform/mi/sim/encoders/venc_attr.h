// The checks a VENC channel's attributes pass before a channel is made, and the
// encoder configuration they turn into.
#pragma once

#include "sim/encoders/encoder.h"

namespace misim {

// x265 wants at least one coding tree unit (up to 64x64) in a picture.
constexpr MI_U32 kVencMinSize = 64;
constexpr MI_U32 kVencMaxWidth = 4096;
constexpr MI_U32 kVencMaxHeight = 4096;
constexpr MI_U32 kVencMaxGop = 65535;
constexpr MI_U32 kVencMaxBitRate = 200u * 1000 * 1000;

// MI_SUCCESS with *cfg filled (threads and slice rows left as they were), or the
// VENC error: MI_ERR_ILLEGAL_PARAM for values outside the encoder's range (an
// unknown codec, an empty or odd size, a rate-control mode of another codec, a
// zero frame rate, bit rate or GOP), MI_ERR_NOT_SUPPORT for valid requests the
// encoders cannot do (B-frames, fixed QP without QP values, JPEG rate control).
MI_S32 ConfigFromAttr(const MI_VENC_ChnAttr_t &attr, EncoderConfig *cfg);

}  // namespace misim
