// Modules of the simulated SoC that are not simulated yet: every operation
// answers "not supported" so that programs link and report the gap at run time.
// Each module's entries leave this file when its stage is written.
#include "mi.h"
#include "sim/error.h"

namespace {

constexpr MI_S32 Pending(MI_ModuleId_e mod) {
    return misim::Err(mod, MI_ERR_NOT_SUPPORT);
}

}  // namespace

extern "C" {

MI_S32 MiVencCreateChannel(MI_U32, const MI_VENC_ChnAttr_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencDestroyChannel(MI_U32) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencGetJpegParam(MI_U32, MI_VENC_ParamJpeg_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencSetJpegParam(MI_U32, const MI_VENC_ParamJpeg_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencGetDeviceId(MI_U32, MI_U32 *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencSetH264SliceSplit(MI_U32, const MI_VENC_SliceSplit_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencSetH265SliceSplit(MI_U32, const MI_VENC_SliceSplit_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencSetInputSource(MI_U32, MI_VENC_InputSrc_e) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencStartReceiving(MI_U32) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencStopReceiving(MI_U32) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencGetFd(MI_U32, MI_S32 *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencCloseFd(MI_U32) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencQuery(MI_U32, MI_VENC_ChnStat_t *) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MiVencGetStream(MI_U32, MI_VENC_Stream_t *, MI_S32) { return Pending(MI_MODULE_ID_VENC); }
MI_S32 MI_VENC_ReleaseStream(MI_U32, MI_VENC_Stream_t *) { return Pending(MI_MODULE_ID_VENC); }

MI_S32 MI_AI_SetPubAttr(MI_U32, const MI_AUDIO_Attr_t *) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_Enable(MI_U32) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_Disable(MI_U32) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_EnableChn(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_DisableChn(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_SetChnParam(MI_U32, MI_U32, const MI_AI_ChnParam_t *) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_GetFrame(MI_U32, MI_U32, MI_AUDIO_Frame_t *, MI_AUDIO_AecFrame_t *, MI_S32) { return Pending(MI_MODULE_ID_AI); }
MI_S32 MI_AI_ReleaseFrame(MI_U32, MI_U32, const MI_AUDIO_Frame_t *, const MI_AUDIO_AecFrame_t *) { return Pending(MI_MODULE_ID_AI); }

MI_S32 MI_AO_SendFrame(MI_U32, MI_U32, const MI_AUDIO_Frame_t *, MI_S32) { return Pending(MI_MODULE_ID_AO); }

}  // extern "C"
