/*
 * Asks the media library about a sensor pad and its first plane, and derives from the answers the
 * picture format and whether the interface is handled.
 */
#include "snr_pad.h"

void SnrReadPad(MI_U32 pad, MI_SNR_PadInfo_t &padInfo, MI_SNR_PlaneInfo_t &planeInfo)
{
    padInfo = MI_SNR_PadInfo_t{};
    planeInfo = MI_SNR_PlaneInfo_t{};
    MiSnrGetPadInfo(pad, &padInfo);
    MiSnrGetPlaneInfo(pad, 0, &planeInfo);
}

MI_SYS_PixelFormat_e SnrPlaneFormat(const MI_SNR_PlaneInfo_t &planeInfo)
{
    if (planeInfo.eBayerId == MI_SYS_BAYER_ID_NONE)
        return planeInfo.ePixel;
    return MI_SYS_PIXEL_BAYER_FORMAT(planeInfo.ePrecision, planeInfo.eBayerId);
}

bool SnrIntfSupported(MI_SYS_IntfMode_e mode)
{
    return mode == MI_SYS_INTF_MODE_BT656 || mode == MI_SYS_INTF_MODE_BT1120_STANDARD ||
           mode == MI_SYS_INTF_MODE_MIPI;
}
