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

MI_S32 MiSnrSetPlaneMode(MI_U32, MI_BOOL) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrGetResCount(MI_U32, MI_U32 *) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrGetRes(MI_U32, MI_U32, MI_SNR_Res_t *) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrSetRes(MI_U32, MI_U8) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrEnable(MI_U32) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrDisable(MI_U32) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrGetPadInfo(MI_U32, MI_SNR_PadInfo_t *) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrGetPlaneInfo(MI_U32, MI_U32, MI_SNR_PlaneInfo_t *) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrSetOrientation(MI_U32, MI_BOOL, MI_BOOL) { return Pending(MI_MODULE_ID_SNR); }
MI_S32 MiSnrDriverCommand(MI_U32, MI_U32, MI_U32, void *, MI_SNR_CmdDir_e) { return Pending(MI_MODULE_ID_SNR); }

MI_S32 MiVifSetDevAttr(MI_U32, const MI_VIF_DevAttr_t *) { return Pending(MI_MODULE_ID_VIF); }
MI_S32 MiVifEnableDev(MI_U32) { return Pending(MI_MODULE_ID_VIF); }
MI_S32 MiVifDisableDev(MI_U32) { return Pending(MI_MODULE_ID_VIF); }
MI_S32 MiVifSetPortAttr(MI_U32, MI_U32, const MI_VIF_PortAttr_t *) { return Pending(MI_MODULE_ID_VIF); }
MI_S32 MiVifEnablePort(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_VIF); }
MI_S32 MiVifDisablePort(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_VIF); }

MI_S32 MiVpeCreateChannel(MI_U32, const MI_VPE_ChannelAttr_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeSetChannelParam(MI_U32, const MI_VPE_ChannelParam_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeSetChannelRotation(MI_U32, MI_SYS_Rotate_e) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeSetChannelCrop(MI_U32, const MI_SYS_WindowRect_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeStartChannel(MI_U32) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeStopChannel(MI_U32) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeDestroyChannel(MI_U32) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeSetPortCrop(MI_U32, MI_U32, const MI_SYS_WindowRect_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeGetPortMode(MI_U32, MI_U32, MI_VPE_PortMode_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeSetPortMode(MI_U32, MI_U32, const MI_VPE_PortMode_t *) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeEnablePort(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_VPE); }
MI_S32 MiVpeDisablePort(MI_U32, MI_U32) { return Pending(MI_MODULE_ID_VPE); }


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
