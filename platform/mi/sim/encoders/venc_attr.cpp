/*
 * Turns an application's channel attributes into an EncoderConfig, or into the error code that
 * refuses them. Codec, size, rate control mode, B-frames and frame rate are checked for each
 * channel, then the fields its codec needs. Known rate control modes that are not served give
 * kNotSupported, other mismatches kIllegal.
 */
#include "sim/encoders/venc_attr.h"

#include "sim/core/error.h"
#include "sim/core/raw_enum.h"

namespace misim {

namespace {

constexpr MI_S32 kIllegal = Err(MI_MODULE_ID_VENC, MI_ERR_ILLEGAL_PARAM);
constexpr MI_S32 kNotSupported = Err(MI_MODULE_ID_VENC, MI_ERR_NOT_SUPPORT);

// A max of 0 sets no bound, leaving only limit; with a max of 1280, 1282 fails although it is
// even.
bool SizeOk(MI_U32 size, MI_U32 max, MI_U32 limit) {
    return size >= kVencMinSize && size <= limit && (size & 1) == 0 && (max == 0 || size <= max);
}

// Modes are judged per codec, so one that belongs to another codec is illegal here.
MI_S32 CheckRcMode(MI_VENC_ModType_e codec, MI_S32 mode) {
    switch (codec) {
    case MI_VENC_MODTYPE_H264E:
        if (mode == MI_VENC_RC_MODE_H264CBR || mode == MI_VENC_RC_MODE_H264VBR ||
            mode == MI_VENC_RC_MODE_H264ABR)
            return MI_SUCCESS;
        return mode == MI_VENC_RC_MODE_H264FIXQP ? kNotSupported : kIllegal;
    case MI_VENC_MODTYPE_H265E:
        if (mode == MI_VENC_RC_MODE_H265CBR || mode == MI_VENC_RC_MODE_H265VBR ||
            mode == MI_VENC_RC_MODE_H265ABR)
            return MI_SUCCESS;
        return mode == MI_VENC_RC_MODE_H265FIXQP ? kNotSupported : kIllegal;
    case MI_VENC_MODTYPE_JPEGE:
        if (mode == MI_VENC_RC_MODE_MJPEGFIXQP)
            return MI_SUCCESS;
        return mode == MI_VENC_RC_MODE_MJPEGCBR || mode == MI_VENC_RC_MODE_MJPEGVBR ? kNotSupported
                                                                                   : kIllegal;
    }
    return kIllegal;
}

bool IsVbr(MI_VENC_RcMode_e mode) {
    return mode == MI_VENC_RC_MODE_H264VBR || mode == MI_VENC_RC_MODE_H265VBR;
}

}  // namespace

MI_S32 ConfigFromAttr(const MI_VENC_ChnAttr_t &attr, EncoderConfig *cfg) {
    const MI_VENC_Attr_t &ve = attr.stVeAttr;
    const MI_VENC_RcAttr_t &rc = attr.stRcAttr;
    // Compared as an integer, since the application may pass a number that is no enumerator.
    const MI_S32 codec = RawEnum(ve.eType);
    if (codec != MI_VENC_MODTYPE_H264E && codec != MI_VENC_MODTYPE_H265E &&
        codec != MI_VENC_MODTYPE_JPEGE)
        return kIllegal;
    if (!SizeOk(ve.u32PicWidth, ve.u32MaxPicWidth, kVencMaxWidth) ||
        !SizeOk(ve.u32PicHeight, ve.u32MaxPicHeight, kVencMaxHeight))
        return kIllegal;
    MI_S32 rcCheck = CheckRcMode(ve.eType, RawEnum(rc.eRcMode));
    if (rcCheck != MI_SUCCESS)
        return rcCheck;
    if (ve.u32BFrameNum != 0)
        return kNotSupported;
    if (rc.u32SrcFrmRateNum == 0 || rc.u32SrcFrmRateDen == 0 || rc.u32SrcFrmRateNum > 240u * rc.u32SrcFrmRateDen)
        return kIllegal;

    // Filled in a copy, so a refusal further down leaves *cfg untouched.
    EncoderConfig out = *cfg;
    out.codec = ve.eType;
    out.width = ve.u32PicWidth;
    out.height = ve.u32PicHeight;
    out.fpsNum = rc.u32SrcFrmRateNum;
    out.fpsDen = rc.u32SrcFrmRateDen;
    out.rcMode = rc.eRcMode;
    // JPEG ends here: GOP, bit rate and QP bounds are neither checked nor copied.
    if (ve.eType == MI_VENC_MODTYPE_JPEGE) {
        if (rc.u32Qfactor < 1 || rc.u32Qfactor > 100)
            return kIllegal;
        out.qfactor = rc.u32Qfactor;
        *cfg = out;
        return MI_SUCCESS;
    }
    if (rc.u32Gop == 0 || rc.u32Gop > kVencMaxGop)
        return kIllegal;
    out.gop = rc.u32Gop;
    // Only the chosen rate is checked; a VBR channel's u32BitRate is ignored.
    out.bitRate = IsVbr(rc.eRcMode) ? rc.u32MaxBitRate : rc.u32BitRate;
    if (out.bitRate == 0 || out.bitRate > kVencMaxBitRate)
        return kIllegal;
    if (IsVbr(rc.eRcMode)) {
        // The two tests together keep both bounds within 0 to 51: 20 and 40 pass, 40 and 20 do
        // not.
        if (rc.u32MinQp > rc.u32MaxQp || rc.u32MaxQp > 51)
            return kIllegal;
        out.minQp = rc.u32MinQp;
        out.maxQp = rc.u32MaxQp;
    }
    *cfg = out;
    return MI_SUCCESS;
}

}  // namespace misim
