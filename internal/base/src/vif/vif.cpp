/*
 * Programs one capture device and its channel ports from the ini settings and from what the sensor
 * pad reports. LoadDb builds mapPortSetting from the output ports the base class holds, and Init
 * and Deinit both walk that map, so without an earlier LoadDb the device comes up with no port
 * enabled. Init sets up the device before its ports, and Deinit undoes this in reverse.
 */
#include "vif.h"

#include "kes_macros.h"
#include "mi.h"
#include "snr_pad.h"

#include <algorithm>

namespace {

// Clock edge, sync codes and bit order are filled in for BT656 only; for other interfaces they
// stay zero from the initialiser.
MI_VIF_DevAttr_t DevAttrFor(const MI_SNR_PadInfo_t &padInfo, int workMode, int hdrType)
{
    MI_VIF_DevAttr_t attr = {};
    attr.eIntfMode = padInfo.eIntfMode;
    attr.s32WorkMode = workMode;
    attr.s32HdrType = hdrType;
    if (padInfo.eIntfMode == MI_SYS_INTF_MODE_BT656) {
        attr.eClkEdge = padInfo.stBt656Attr.eClkEdge;
        attr.stSyncCode = padInfo.stBt656Attr.stSyncCode;
        attr.u32BitOrder = 0;
    }
    return attr;
}

}  // namespace

Vif::~Vif() {}

void Vif::LoadDb()
{
    intHdrType = GetIniInt(stModDesc.name, "HDR_TYPE", -1);
    intSensorPad = GetIniInt(stModDesc.name, "SNR_ID", -1);
    intWorkMode = GetIniInt(stModDesc.name, "WORK_MOD", -1);
    for (auto &out : mapModOutputInfo) {
        stVifPortSetting_t setting = {};
        // A missing key gives -1, which is non-zero and so selects the sensor's own format. Only
        // an explicit 0 reads the user keys and describes the port's stream here; otherwise
        // streamInfo is left as it was.
        setting.intUseSnrFormat = GetIniInt(out.second.name, "USE_SNR_FMT", -1);
        if (setting.intUseSnrFormat == 0) {
            setting.intUserFormat = GetIniInt(out.second.name, "USER_FMT", -1);
            setting.intWidth = GetIniInt(out.second.name, "VID_W", -1);
            setting.intHeight = GetIniInt(out.second.name, "VID_H", -1);
            stStreamInfo_t &info = out.second.streamInfo;
            info.streamType = E_STREAM_VIDEO_RAW;
            info.format = (uint32_t)setting.intUserFormat;
            info.width = (uint32_t)setting.intWidth;
            info.height = (uint32_t)setting.intHeight;
        }
        mapPortSetting[out.first] = setting;
    }
}

void Vif::Init()
{
    MI_SNR_PadInfo_t padInfo;
    MI_SNR_PlaneInfo_t planeInfo;
    SnrReadPad((MI_U32)intSensorPad, padInfo, planeInfo);
    const MI_U32 sensorWidth = planeInfo.stCapRect.u16Width;
    const MI_U32 sensorHeight = planeInfo.stCapRect.u16Height;
    KES_ASSERT(SnrIntfSupported(padInfo.eIntfMode));

    MI_VIF_DevAttr_t devAttr = DevAttrFor(padInfo, intWorkMode, intHdrType);
    MiVifSetDevAttr(stModDesc.devId, &devAttr);
    MiVifEnableDev(stModDesc.devId);

    const bool bt656 = padInfo.eIntfMode == MI_SYS_INTF_MODE_BT656;
    for (const auto &entry : mapPortSetting) {
        const stVifPortSetting_t &setting = entry.second;
        MI_VIF_PortAttr_t attr = {};
        attr.stCapRect = {0, 0, (MI_U16)sensorWidth, (MI_U16)sensorHeight};
        if (setting.intUseSnrFormat != 0) {
            attr.ePixFormat = SnrPlaneFormat(planeInfo);
            attr.stDestSize = {(MI_U16)sensorWidth, (MI_U16)sensorHeight};
        } else {
            attr.ePixFormat = (MI_SYS_PixelFormat_e)setting.intUserFormat;
            // Each side is limited on its own, so the output never exceeds the sensor: a 1920x1080
            // sensor with a 1280x2000 setting gives 1280x1080. A missing size of -1 turns into the
            // largest unsigned value, and the sensor's side wins.
            attr.stDestSize = {(MI_U16)std::min(sensorWidth, (MI_U32)setting.intWidth),
                               (MI_U16)std::min(sensorHeight, (MI_U32)setting.intHeight)};
        }
        attr.u32FrameRate = MI_VIF_FRAMERATE_FULL;
        attr.eCapSel = bt656 ? MI_VIF_CAPSEL_BOTH : MI_VIF_CAPSEL_NONE;
        attr.eScanMode = MI_VIF_SCAN_PROGRESSIVE;
        MiVifSetPortAttr(stModDesc.chnId, entry.first, &attr);
        MiVifEnablePort(stModDesc.chnId, entry.first);
    }
}

void Vif::Deinit()
{
    for (const auto &entry : mapPortSetting)
        MiVifDisablePort(stModDesc.chnId, entry.first);
    MiVifDisableDev(stModDesc.devId);
}
