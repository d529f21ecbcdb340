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
