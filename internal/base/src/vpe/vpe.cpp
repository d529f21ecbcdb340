/*
 * Runs one processing channel that takes the captured picture and gives each output port its own
 * size and format. LoadDb or SetSettings fills stSetting and vectOut, Init builds the channel and
 * its ports from them, and Deinit takes both down again. ResetOut changes a single port while the
 * channel runs, through the same Vpe_StartPort that Init uses. The stream descriptions in
 * mapModOutputInfo are kept in step with vectOut by LoadDb and SetSettings, not by ResetOut.
 */
#include "vpe.h"

#include "kes_macros.h"
#include "mi.h"
#include "snr_pad.h"

namespace {

// The sensor's mirror and flip that go with a rotation.
void OrientationFor(int rotation, MI_BOOL &mirror, MI_BOOL &flip)
{
    // Together the two lines give: 90 degrees flip only, 180 both, 270 mirror only, and any other
    // value neither.
    mirror = rotation == MI_SYS_ROTATE_180 || rotation == MI_SYS_ROTATE_270 ? MI_TRUE : MI_FALSE;
    flip = rotation == MI_SYS_ROTATE_90 || rotation == MI_SYS_ROTATE_180 ? MI_TRUE : MI_FALSE;
}

void SetStreamInfo(stStreamInfo_t &info, const stVpeOutSetting_t &out)
{
    info.format = (uint32_t)out.intFormat;
    info.width = (uint32_t)out.intWidth;
    info.height = (uint32_t)out.intHeight;
}

}  // namespace

Vpe::~Vpe() {}

void Vpe::LoadDb()
{
    const std::string &name = stModDesc.name;
    stSetting.intHdrType = GetIniInt(name, "HDR_TYPE", -1);
    stSetting.intUseSnrFormat = GetIniInt(name, "IS_USE_SNR_FMT", -1);
    stSetting.intRotation = GetIniInt(name, "ROT", -1);
    stSetting.int3dnrLevel = GetIniInt(name, "3DNR_LV", -1);
    stSetting.intRunningMode = GetIniInt(name, "R_MOD", -1);
    stSetting.intChnPortMode = GetIniInt(name, "CHN_PORT_MOD", -1);
    stSetting.intSensorPad = GetIniInt(name, "SNR_ID", -1);
    stSetting.intInputWidth = GetIniInt(name, "VID_W", -1);
    stSetting.intInputHeight = GetIniInt(name, "VID_H", -1);
    // When the sensor's format is used, the input format is left alone here because Init
    // overwrites it with the pad's. A missing IS_USE_SNR_FMT reads as -1 and counts as use.
    if (stSetting.intUseSnrFormat == 0)
        stSetting.intInputFormat = GetIniInt(name, "VID_FMT", -1);

    // Emptied first so that a second LoadDb does not list every port twice.
    vectOut.clear();
    for (auto &out : mapModOutputInfo) {
        stVpeOutSetting_t entry = {};
        entry.intPort = (int)out.first;
        entry.intFormat = GetIniInt(out.second.name, "VID_FMT", -1);
        entry.intWidth = GetIniInt(out.second.name, "VID_W", -1);
        entry.intHeight = GetIniInt(out.second.name, "VID_H", -1);
        vectOut.push_back(entry);
        out.second.streamInfo.streamType = E_STREAM_VIDEO_RAW;
        SetStreamInfo(out.second.streamInfo, entry);
    }
}

void Vpe::Init()
{
    const MI_U32 pad = (MI_U32)stSetting.intSensorPad;
    MI_U32 inputWidth = (MI_U32)stSetting.intInputWidth;
    MI_U32 inputHeight = (MI_U32)stSetting.intInputHeight;
    if (stSetting.intUseSnrFormat != 0) {
        MI_SNR_PadInfo_t padInfo;
        MI_SNR_PlaneInfo_t planeInfo;
        SnrReadPad(pad, padInfo, planeInfo);
        KES_ASSERT(SnrIntfSupported(padInfo.eIntfMode));
        // The format is written back to the stored settings, while the sensor's size goes only
        // into the local variables. After Init, GetSettings therefore shows the sensor's format
        // next to the configured input size.
        stSetting.intInputFormat = SnrPlaneFormat(planeInfo);
        inputWidth = planeInfo.stCapRect.u16Width;
        inputHeight = planeInfo.stCapRect.u16Height;
        KES_INFO("lane num %d\n", (int)padInfo.stMipiAttr.u32LaneNum);
        KES_INFO("w  %d\n", (int)inputWidth);
        KES_INFO("w  %d\n", (int)inputHeight);
        KES_INFO("fmt  %d\n", stSetting.intInputFormat);
    }

    MI_BOOL mirror, flip;
    OrientationFor(stSetting.intRotation, mirror, flip);
    // Done for rotation 0 as well, so a mirror or flip set by an earlier run with another rotation
    // is cleared.
    MiSnrSetOrientation(pad, mirror, flip);

    const MI_U32 chn = stModDesc.chnId;
    MI_VPE_ChannelAttr_t attr = {};
    attr.u16MaxW = (MI_U16)inputWidth;
    attr.u16MaxH = (MI_U16)inputHeight;
    attr.ePixFmt = (MI_SYS_PixelFormat_e)stSetting.intInputFormat;
    attr.s32HdrType = stSetting.intHdrType;
    // Pads count from 0 in the settings but from 1 in this attribute: pad 0 is passed as 1 and pad
    // 2 as 3. Running mode 1 passes 0 whatever the pad is.
    attr.u32SensorBindId = stSetting.intRunningMode == 1 ? 0 : pad + 1;
    attr.s32RunningMode = stSetting.intRunningMode;
    attr.s32ChnPortMode = stSetting.intChnPortMode;
    MiVpeCreateChannel(chn, &attr);

    MI_VPE_ChannelParam_t param = {};
    param.s32HdrType = stSetting.intHdrType;
    param.u32NrLevel = (MI_U32)stSetting.int3dnrLevel;
    MiVpeSetChannelParam(chn, &param);
    MiVpeSetChannelRotation(chn, (MI_SYS_Rotate_e)stSetting.intRotation);
    const MI_SYS_WindowRect_t wholeInput = {};
    MiVpeSetChannelCrop(chn, &wholeInput);
    MiVpeStartChannel(chn);

    // Sizes are 16-bit in the library: a missing -1 arrives as 65535.
    for (const stVpeOutSetting_t &out : vectOut) {
        stVpePortRequest_t request = {chn, (uint16_t)out.intWidth, (uint16_t)out.intHeight,
                                      out.intFormat};
        Vpe_StartPort((unsigned int)out.intPort, request);
    }
}

// Enabling comes last, so the port starts with its crop, size and format already in place. A port
// that is already running has to be disabled by the caller first, as ResetOut does.
void Vpe::Vpe_StartPort(unsigned int port, const stVpePortRequest_t &request)
{
    KES_INFO("############........Vpe_StartPort......%d  %d....\n", (int)request.chn, (int)port);
    const MI_SYS_WindowRect_t wholePicture = {};
    MiVpeSetPortCrop(request.chn, port, &wholePicture);
    MI_VPE_PortMode_t mode = {};
    // The current mode is read first so that fields not assigned below keep the library's values
    // instead of being zeroed.
    MiVpeGetPortMode(request.chn, port, &mode);
    mode.u16Width = request.width;
    mode.u16Height = request.height;
    mode.ePixelFormat = (MI_SYS_PixelFormat_e)request.format;
    mode.eCompressMode = MI_SYS_COMPRESS_MODE_NONE;
    MiVpeSetPortMode(request.chn, port, &mode);
    MiVpeEnablePort(request.chn, port);
}

void Vpe::Deinit()
{
    const MI_U32 chn = stModDesc.chnId;
    // Goes by the list as it is now, which must still be the one Init started. A new list
    // therefore belongs between Deinit and the next Init, or ports missing from it would not be
    // disabled here.
    for (const stVpeOutSetting_t &out : vectOut)
        MiVpeDisablePort(chn, (MI_U32)out.intPort);
    MiVpeStopChannel(chn);
    MiVpeDestroyChannel(chn);
}

void Vpe::ResetOut(unsigned int port, stStreamInfo_t &stStreamInfo)
{
    const MI_U32 chn = stModDesc.chnId;
    // Only this port stops for the change; the channel and the other ports are not touched.
    MiVpeDisablePort(chn, port);
    stVpePortRequest_t request = {chn, (uint16_t)stStreamInfo.width, (uint16_t)stStreamInfo.height,
                                  (int)stStreamInfo.format};
    Vpe_StartPort(port, request);
    KES_INFO("Vpe reset out to w %d h %d format %d\n", (int)stStreamInfo.width,
             (int)stStreamInfo.height, (int)stStreamInfo.format);
}

void Vpe::GetSettings(stVpeSettings_t &setting, std::vector<stVpeOutSetting_t> &outList) const
{
    setting = stSetting;
    outList = vectOut;
}

void Vpe::SetSettings(const stVpeSettings_t &setting, const std::vector<stVpeOutSetting_t> &outList)
{
    stSetting = setting;
    vectOut = outList;
    for (const stVpeOutSetting_t &out : vectOut) {
        // An entry for a port the module does not have gets no stream description, yet it stays in
        // vectOut and the next Init will still try to start it.
        auto found = mapModOutputInfo.find((unsigned int)out.intPort);
        if (found != mapModOutputInfo.end())
            SetStreamInfo(found->second.streamInfo, out);
    }
}
