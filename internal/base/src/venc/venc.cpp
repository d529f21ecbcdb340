/*
 * Runs one encoder channel from settings that LoadDb reads from the INI section named after the
 * module, or that SetSettings hands over. Both also copy the encode type and picture size into the
 * description of output 0, which the sender and downstream modules read. Init turns the settings
 * into channel attributes, creates the channel, configures it and starts it, so settings must be
 * in place before it; Deinit stops and destroys the channel. ResetOut changes size and format by
 * updating the feeding module first and then rebuilding the channel.
 */
#include "venc.h"

#include "kes_macros.h"

#include <cstdio>

namespace {

// Multiplier for BIT_RATE: a setting of 4 becomes 4194304.
const MI_U32 BitRateUnit = 1048576;
const int DefaultFps = 30;
const MI_U32 MaxQp = 48;
const MI_U32 MinQp = 20;
// JPEG quality at creation, and the one the channel then runs with.
const MI_U32 JpegCreateQfactor = 30;
const MI_U32 JpegQfactor = 50;

const char *TrueFalse(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

// Static, so all encoders share these two values and the latest LoadDb decides them for every
// channel created afterwards. They are not part of stSetting, so SetSettings leaves them alone.
int Venc::intGop = 0;
int Venc::intRcMode = 0;

Venc::~Venc() {}

// A missing key is logged and stored as -1 without stopping the load. Some users handle that
// value: ChannelAttr replaces a frame rate of -1 with 30, and MultiSliceOn takes -1 as off.
void Venc::LoadDb()
{
    const std::string &name = stModDesc.name;
    stSetting.intStreamWidth = GetIniInt(name, "STREAM_W", -1);
    stSetting.intStreamHeight = GetIniInt(name, "STREAM_H", -1);
    stSetting.intBitRate = GetIniInt(name, "BIT_RATE", -1);
    stSetting.intEncodeType = GetIniInt(name, "EN_TYPE", -1);
    stSetting.intFps = GetIniInt(name, "EN_FPS", -1);
    intGop = GetIniInt(name, "GOP", -1);
    intRcMode = GetIniInt(name, "RC_MOD", -1);
    stSetting.intMultiSlice = GetIniInt(name, "MULTI_SLICE", -1);
    stSetting.intSliceRowCnt = GetIniInt(name, "SLICE_ROW_CNT", -1);

    // Creates output 0 if the module does not have it yet, whereas SetSettings updates it only if
    // it exists.
    stStreamInfo_t &info = mapModOutputInfo[0].streamInfo;
    info.streamType = E_STREAM_VIDEO_CODEC;
    info.format = (uint32_t)stSetting.intEncodeType;
    info.width = (uint32_t)stSetting.intStreamWidth;
    info.height = (uint32_t)stSetting.intStreamHeight;
}

bool Venc::MultiSliceOn() const
{
    return stSetting.intMultiSlice != -1 && stSetting.intMultiSlice != 0;
}

MI_VENC_ChnAttr_t Venc::ChannelAttr() const
{
    const int fps = stSetting.intFps == -1 ? DefaultFps : stSetting.intFps;
    // Bit rates wrap as the library's unsigned words do; a missing key reaches it
    // as -1 in units.
    const MI_U32 bitRate = (MI_U32)stSetting.intBitRate * BitRateUnit;
    MI_VENC_ChnAttr_t attr = {};
    MI_VENC_Attr_t &ve = attr.stVeAttr;
    MI_VENC_RcAttr_t &rc = attr.stRcAttr;
    // The maximum size equals the current one, so the channel has no room to grow; ResetOut builds
    // a new channel for a new size.
    ve.u32MaxPicWidth = ve.u32PicWidth = (MI_U32)stSetting.intStreamWidth;
    ve.u32MaxPicHeight = ve.u32PicHeight = (MI_U32)stSetting.intStreamHeight;
    rc.u32SrcFrmRateNum = (MI_U32)fps;
    rc.u32SrcFrmRateDen = 1;
    switch (stSetting.intEncodeType) {
    case MI_STREAM_FORMAT_H264:
        ve.eType = MI_VENC_MODTYPE_H264E;
        // With slices on, the stream is handed out in pieces instead of whole frames.
        ve.bByFrame = MultiSliceOn() ? MI_FALSE : MI_TRUE;
        rc.eRcMode = MI_VENC_RC_MODE_H264VBR;
        // A key frame every two seconds: 30 fps gives a GOP of 60. The configured GOP and rate
        // control mode apply to H.265 only.
        rc.u32Gop = 2 * (MI_U32)fps;
        rc.u32MaxBitRate = bitRate;
        rc.u32MaxQp = MaxQp;
        rc.u32MinQp = MinQp;
        break;
    case MI_STREAM_FORMAT_H265:
        ve.eType = MI_VENC_MODTYPE_H265E;
        ve.bByFrame = MultiSliceOn() ? MI_FALSE : MI_TRUE;
        printf("%s,%d,set bByFrame=%s\n", __FILE__, __LINE__, TrueFalse(ve.bByFrame));
        rc.u32Gop = (MI_U32)intGop;
        // Any value but 0 selects constant bit rate, including the -1 left by a missing RC_MOD.
        if (intRcMode != 0) {
            rc.eRcMode = MI_VENC_RC_MODE_H265CBR;
            rc.u32BitRate = bitRate;
            rc.u32FluctuateLevel = 0;
            printf("%s,%d,rc mod CBR\n", __FILE__, __LINE__);
        } else {
            rc.eRcMode = MI_VENC_RC_MODE_H265VBR;
            rc.u32MaxBitRate = bitRate;
            rc.u32MaxQp = MaxQp;
            rc.u32MinQp = MinQp;
            printf("%s,%d,rc mod VBR\n", __FILE__, __LINE__);
        }
        break;
    case MI_STREAM_FORMAT_JPEG:
        ve.eType = MI_VENC_MODTYPE_JPEGE;
        ve.bByFrame = MI_FALSE;
        rc.eRcMode = MI_VENC_RC_MODE_MJPEGFIXQP;
        rc.u32Qfactor = JpegCreateQfactor;
        break;
    default:
        // A negated string literal is false, so the assertion fails for every other type, such as
        // the -1 of a missing EN_TYPE.
        KES_ASSERT(!"encoder type");
    }
    return attr;
}

// Called between creation and start of the channel. A JPEG channel matches neither branch and gets
// no split.
void Venc::SetSliceSplit(MI_U32 chn)
{
    printf("%s,%d,set intMultiSlice\n", __FILE__, __LINE__);
    MI_VENC_SliceSplit_t split = {};
    split.bSplitEnable = (MI_BOOL)(stSetting.intMultiSlice & 0xFF);
    split.u32SliceRowCount = (MI_U32)stSetting.intSliceRowCnt;
    if (stSetting.intEncodeType == MI_STREAM_FORMAT_H264) {
        MiVencSetH264SliceSplit(chn, &split);
    } else if (stSetting.intEncodeType == MI_STREAM_FORMAT_H265) {
        MiVencSetH265SliceSplit(chn, &split);
        printf("%s,%d,set intMultiSlice is %s\n", __FILE__, __LINE__,
               TrueFalse(split.bSplitEnable != MI_FALSE));
    }
}

// A ring holding the whole picture when the bind parameter is the picture
// height, half of it otherwise; whole frames for every other bind.
void Venc::SetInputSource(MI_U32 chn)
{
    KES_INFO("Set frame bind mode!\n");
    // Each input sets the mode of the same channel, so with several inputs the last one visited
    // decides. At a height of 1080, a ring bind with parameter 1080 selects one frame and 540
    // selects half a frame.
    for (const auto &entry : mapModInputInfo) {
        const stModInputInfo_t &in = entry.second;
        if (in.bindType == MI_SYS_BIND_TYPE_HW_RING &&
            in.bindParam == (unsigned int)stSetting.intStreamHeight) {
            MI_S32 ret = MiVencSetInputSource(chn, MI_VENC_INPUT_SRC_RING_ONE_FRAME);
            KES_INFO("Set ring one frame mode! Chn %d height %d ret %d\n", (int)chn,
                     stSetting.intStreamHeight, ret);
        } else if (in.bindType == MI_SYS_BIND_TYPE_HW_RING) {
            MI_S32 ret = MiVencSetInputSource(chn, MI_VENC_INPUT_SRC_RING_HALF_FRAME);
            KES_INFO("Set ring half frame mode! Chn %d height %d ret %d\n", (int)chn,
                     stSetting.intStreamHeight, ret);
        } else {
            MI_S32 ret = MiVencSetInputSource(chn, MI_VENC_INPUT_SRC_FRAME);
            KES_INFO("Set frame mode! ret %d\n", ret);
        }
    }
}

// Slice split and input mode are applied after the channel exists and before it starts receiving.
void Venc::Init()
{
    const MI_U32 chn = stModDesc.chnId;
    MI_VENC_ChnAttr_t attr = ChannelAttr();
    Venc_CreateChannel(chn, &attr);
    // Later hardware binds address the encoder through the device holding it.
    MI_U32 devId = 0;
    // The largest unsigned value marks a device that could not be found out.
    stModDesc.devId = MiVencGetDeviceId(chn, &devId) == MI_SUCCESS ? devId : (unsigned int)-1;
    if (MultiSliceOn())
        SetSliceSplit(chn);
    SetInputSource(chn);
    Venc_StartChannel(chn);
}

void Venc::Deinit()
{
    // Stopping a stopped channel succeeds, so the second stop inside the
    // destruction lets it go ahead.
    Venc_StopChannel(stModDesc.chnId);
    Venc_DestoryChannel(stModDesc.chnId);
}

void Venc::ResetOut(unsigned int port, stStreamInfo_t &stStreamInfo)
{
    (void)port;
    // Starts from the source's present description so that its stream type and format survive;
    // just the size is replaced before it goes back upstream.
    stStreamInfo_t feed = {};
    GetInputStreamInfo(0, feed);
    feed.width = stStreamInfo.width;
    feed.height = stStreamInfo.height;
    stSetting.intStreamWidth = (int)stStreamInfo.width;
    stSetting.intStreamHeight = (int)stStreamInfo.height;
    UpdateInputStreamInfo(0, feed);
    // Must precede Init, which builds the new attributes from stSetting. The description of output
    // 0 is not written here; when the reset comes from UpdateInputStreamInfo, that method stores
    // it after this call returns.
    stSetting.intEncodeType = (int)stStreamInfo.format;
    Deinit();
    Init();
    KES_INFO("Venc reset out to w %d h %d type %d format %d\n", (int)stStreamInfo.width,
             (int)stStreamInfo.height, (int)stStreamInfo.streamType, (int)stStreamInfo.format);
}

void Venc::GetSettings(stVencSettings_t &setting) const
{
    setting = stSetting;
}

// Only records the values: a running channel keeps its old attributes until the next Init.
void Venc::SetSettings(const stVencSettings_t &setting)
{
    stSetting = setting;
    auto out = mapModOutputInfo.find(0);
    if (out == mapModOutputInfo.end())
        return;
    out->second.streamInfo.format = (uint32_t)stSetting.intEncodeType;
    out->second.streamInfo.width = (uint32_t)stSetting.intStreamWidth;
    out->second.streamInfo.height = (uint32_t)stSetting.intStreamHeight;
}

int Venc::Venc_CreateChannel(MI_U32 chn, MI_VENC_ChnAttr_t *pstAttr)
{
    if (pstAttr == nullptr) {
        KES_INFO("invalid param\n");
        return -1;
    }
    EXEC_FUNC(MiVencCreateChannel(chn, pstAttr));
    if (pstAttr->stVeAttr.eType == MI_VENC_MODTYPE_JPEGE) {
        MI_VENC_ParamJpeg_t jpeg = {};
        // Reads the current parameters first so that just the quality changes, from the 30 given
        // at creation to 50, and the other fields go back as they were.
        EXEC_FUNC(MiVencGetJpegParam(chn, &jpeg));
        KES_INFO("Get u32Qfactor:%d\n", (int)jpeg.u32Qfactor);
        jpeg.u32Qfactor = JpegQfactor;
        EXEC_FUNC(MiVencSetJpegParam(chn, &jpeg));
    }
    MI_U32 devId = 0;
    EXEC_FUNC(MiVencGetDeviceId(chn, &devId));
    return 0;
}

int Venc::Venc_StartChannel(MI_U32 chn)
{
    EXEC_FUNC(MiVencStartReceiving(chn));
    return 0;
}

int Venc::Venc_StopChannel(MI_U32 chn)
{
    EXEC_FUNC(MiVencStopReceiving(chn));
    return 0;
}

int Venc::Venc_DestoryChannel(MI_U32 chn)
{
    // Stops the channel itself, so it can also be called on one that is still receiving.
    EXEC_FUNC(MiVencStopReceiving(chn));
    EXEC_FUNC(MiVencDestroyChannel(chn));
    return 0;
}
