// The video stages of the recording media library.
#include "mi_recorder.h"
#include "mi_recorder_video.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace mirec {
namespace {

// What the test has set for the video calls to answer. Its mutex is separate from the one that
// guards the recorded lines.
struct VideoState {
    std::mutex mutex;
    SensorPad pad = {};
    BridgeAnswers bridge = {};
    // Keyed by the bare function name, so a failure applies to that call on every channel and port
    // until it is taken back.
    std::map<std::string, MI_S32> failures;
    MI_U32 vencDevId = 0;
    // The JPEG quality each channel holds: the creation's, then the one set.
    std::map<MI_U32, MI_U32> jpegQfactor;
};

// One instance, made on first use.
VideoState &V()
{
    static VideoState state;
    return state;
}

// Cuts at 511 characters, room enough for the long attribute lines. RectText results are passed
// with c_str(); the temporary string lives until the whole call expression ends.
template <typename... Args>
std::string Text(const char *format, Args... args)
{
    char text[512];
    snprintf(text, sizeof(text), format, args...);
    return text;
}

// Records the call and gives the result the test set for the operation.
MI_S32 Call(const std::string &op, const std::string &args = "")
{
    // Recorded before the failure lookup, so a call that is made to fail still shows up. Note
    // takes the other mutex and lets it go before V().mutex is locked, so the two are never held
    // together. Call must not be used while V().mutex is held.
    Note(args.empty() ? op : op + " " + args);
    std::lock_guard<std::mutex> lock(V().mutex);
    auto failure = V().failures.find(op);
    return failure == V().failures.end() ? MI_SUCCESS : failure->second;
}

// Gives "x,y,WxH", for example "0,0,1920x1080".
std::string RectText(const MI_SYS_WindowRect_t &rect)
{
    return Text("%u,%u,%ux%u", rect.u16X, rect.u16Y, rect.u16Width, rect.u16Height);
}

}  // namespace

// Replaces the whole pad. Its answers do not depend on the pad number asked for: every u32Pad sees
// the same one.
void SetSensorPad(const SensorPad &pad)
{
    std::lock_guard<std::mutex> lock(V().mutex);
    V().pad = pad;
}

// Only builds the description; it takes effect once passed to SetSensorPad. YuvBridge(1920, 1080,
// 2) gives two resolutions that are alike except for their names, "res0" and "res1".
SensorPad YuvBridge(MI_U16 width, MI_U16 height, unsigned int count)
{
    SensorPad pad = {};
    pad.padInfo.u32PlaneCount = 1;
    pad.padInfo.eIntfMode = MI_SYS_INTF_MODE_MIPI;
    pad.padInfo.stMipiAttr.u32LaneNum = 4;
    pad.planeInfo.stCapRect = {0, 0, width, height};
    pad.planeInfo.eBayerId = MI_SYS_BAYER_ID_NONE;
    pad.planeInfo.ePixel = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
    for (unsigned int i = 0; i < count; i++) {
        MI_SNR_Res_t res = {};
        res.stCropRect = {0, 0, width, height};
        res.stOutputSize = {width, height};
        res.u32MaxFps = 60;
        res.u32MinFps = 1;
        snprintf(res.strResDesc, sizeof(res.strResDesc), "res%u", i);
        pad.resolutions.push_back(res);
    }
    return pad;
}

void SetBridge(const BridgeAnswers &bridge)
{
    std::lock_guard<std::mutex> lock(V().mutex);
    V().bridge = bridge;
}

// The name must match the one the function gives to Call, letter for letter. MI_SUCCESS removes an
// earlier failure.
void FailCall(const std::string &op, MI_S32 err)
{
    std::lock_guard<std::mutex> lock(V().mutex);
    if (err == MI_SUCCESS)
        V().failures.erase(op);
    else
        V().failures[op] = err;
}

void SetVencDeviceId(MI_U32 devId)
{
    std::lock_guard<std::mutex> lock(V().mutex);
    V().vencDevId = devId;
}

// Puts back the defaults: no resolutions, zeroed bridge answers, no failures, device 0. Recorded
// lines stay; Reset or ClearCalls drops those.
void ResetVideo()
{
    std::lock_guard<std::mutex> lock(V().mutex);
    V().pad = SensorPad{};
    V().bridge = BridgeAnswers{};
    V().failures.clear();
    V().vencDevId = 0;
    V().jpegQfactor.clear();
}

}  // namespace mirec

using namespace mirec;

extern "C" {

MI_S32 MiSnrSetPlaneMode(MI_U32 u32Pad, MI_BOOL bEnableHdr)
{
    return Call("MiSnrSetPlaneMode", Text("%u %d", u32Pad, (int)bEnableHdr));
}

MI_S32 MiSnrGetResCount(MI_U32 u32Pad, MI_U32 *pu32ResCount)
{
    MI_S32 rc = Call("MiSnrGetResCount", Text("%u", u32Pad));
    // The output is written on success only, so a set failure leaves the caller's variable as it
    // was. The other getters below do likewise.
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        *pu32ResCount = (MI_U32)V().pad.resolutions.size();
    }
    return rc;
}

// A failure set by the test comes before the index check. With three resolutions the indexes 0 to
// 2 are answered and 3 gives the illegal parameter error.
MI_S32 MiSnrGetRes(MI_U32 u32Pad, MI_U32 u32ResIdx, MI_SNR_Res_t *pstRes)
{
    MI_S32 rc = Call("MiSnrGetRes", Text("%u %u", u32Pad, u32ResIdx));
    std::lock_guard<std::mutex> lock(V().mutex);
    if (rc != MI_SUCCESS || u32ResIdx >= V().pad.resolutions.size())
        return rc != MI_SUCCESS ? rc : MI_DEF_ERR(MI_MODULE_ID_SNR, MI_ERR_LEVEL_ERROR,
                                                  MI_ERR_ILLEGAL_PARAM);
    *pstRes = V().pad.resolutions[u32ResIdx];
    return MI_SUCCESS;
}

// The index is only recorded. It is not checked against the resolutions, and the pad and plane
// answers do not change with it.
MI_S32 MiSnrSetRes(MI_U32 u32Pad, MI_U8 u8ResIdx)
{
    return Call("MiSnrSetRes", Text("%u %u", u32Pad, (unsigned)u8ResIdx));
}

MI_S32 MiSnrEnable(MI_U32 u32Pad)
{
    return Call("MiSnrEnable", Text("%u", u32Pad));
}

MI_S32 MiSnrDisable(MI_U32 u32Pad)
{
    return Call("MiSnrDisable", Text("%u", u32Pad));
}

MI_S32 MiSnrGetPadInfo(MI_U32 u32Pad, MI_SNR_PadInfo_t *pstPadInfo)
{
    MI_S32 rc = Call("MiSnrGetPadInfo", Text("%u", u32Pad));
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        *pstPadInfo = V().pad.padInfo;
    }
    return rc;
}

// The plane number appears in the line but does not choose anything: there is one planeInfo for
// all planes.
MI_S32 MiSnrGetPlaneInfo(MI_U32 u32Pad, MI_U32 u32PlaneId, MI_SNR_PlaneInfo_t *pstPlaneInfo)
{
    MI_S32 rc = Call("MiSnrGetPlaneInfo", Text("%u %u", u32Pad, u32PlaneId));
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        *pstPlaneInfo = V().pad.planeInfo;
    }
    return rc;
}

// A command to the driver is recorded with the value it carries; an answer to the
// application is written only when the size is the command's own.
MI_S32 MiSnrDriverCommand(MI_U32 u32Pad, MI_U32 u32CmdId, MI_U32 u32DataSize, void *pData,
                          MI_SNR_CmdDir_e eDir)
{
    std::string args = Text("%u cmd %u size %u", u32Pad, u32CmdId, u32DataSize);
    // pData is read only when the size is that of the value, so a call with a wrong size is
    // recorded without " value" and rejected further down.
    if (eDir == MI_SNR_CMD_DIR_TO_DRIVER && u32CmdId == MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT &&
        u32DataSize == sizeof(MI_U32)) {
        MI_U32 value;
        memcpy(&value, pData, sizeof(value));
        args += Text(" value %u", value);
    }
    // Recorded before the command is judged, so unknown commands and wrong sizes appear in the
    // lines too. A failure set by the test ends the call here, with pData untouched.
    MI_S32 rc = Call("MiSnrDriverCommand", args);
    if (rc != MI_SUCCESS)
        return rc;
    std::lock_guard<std::mutex> lock(V().mutex);
    const BridgeAnswers &bridge = V().bridge;
    // The next steps find the source of the answer and the size the command expects. A size left
    // at 0 means the command is not known for this direction, as with a GET command sent towards
    // the driver.
    const void *answer = nullptr;
    MI_U32 size = 0;
    if (eDir == MI_SNR_CMD_DIR_TO_USER) {
        switch (u32CmdId) {
        case MI_SNR_BRIDGE_CMD_GET_LOCK:
            answer = &bridge.lock;
            size = sizeof(bridge.lock);
            break;
        case MI_SNR_BRIDGE_CMD_GET_SIGNAL:
            answer = &bridge.signal;
            size = sizeof(bridge.signal);
            break;
        case MI_SNR_BRIDGE_CMD_GET_HDCP:
            answer = &bridge.hdcp;
            size = sizeof(bridge.hdcp);
            break;
        default:
            break;
        }
    } else if (u32CmdId == MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT) {
        size = sizeof(MI_U32);
    }
    // The size must match exactly, not merely be large enough. This also guards the copy below
    // from writing beyond the buffer size the caller stated.
    if (size == 0 || u32DataSize != size)
        return MI_DEF_ERR(MI_MODULE_ID_SNR, MI_ERR_LEVEL_ERROR, MI_ERR_ILLEGAL_PARAM);
    // Null for the audio format command, which carries a value in and gets nothing back.
    if (answer != nullptr)
        memcpy(pData, answer, size);
    return MI_SUCCESS;
}

MI_S32 MiSnrSetOrientation(MI_U32 u32Pad, MI_BOOL bMirror, MI_BOOL bFlip)
{
    return Call("MiSnrSetOrientation", Text("%u mirror %d flip %d", u32Pad, (int)bMirror, (int)bFlip));
}

// Enums are written as their numbers. The six sync codes follow the order active, blank, field 2,
// each as SAV then EAV.
MI_S32 MiVifSetDevAttr(MI_U32 u32Dev, const MI_VIF_DevAttr_t *a)
{
    const MI_SYS_Bt656SyncCode_t &s = a->stSyncCode;
    return Call("MiVifSetDevAttr",
                Text("%u intf %d work %d hdr %d edge %d sync %u,%u,%u,%u,%u,%u order %u", u32Dev,
                     (int)a->eIntfMode, a->s32WorkMode, a->s32HdrType, (int)a->eClkEdge,
                     s.u32ActiveSav, s.u32ActiveEav, s.u32BlankSav, s.u32BlankEav, s.u32Field2Sav,
                     s.u32Field2Eav, a->u32BitOrder));
}

MI_S32 MiVifEnableDev(MI_U32 u32Dev)
{
    return Call("MiVifEnableDev", Text("%u", u32Dev));
}

MI_S32 MiVifDisableDev(MI_U32 u32Dev)
{
    return Call("MiVifDisableDev", Text("%u", u32Dev));
}

// The capture rectangle and the output size are separate in the line, so a test can tell cropping
// from scaling: "cap 0,0,1920x1080 out 1280x720" keeps the full picture and scales it down.
MI_S32 MiVifSetPortAttr(MI_U32 u32Chn, MI_U32 u32Port, const MI_VIF_PortAttr_t *a)
{
    return Call("MiVifSetPortAttr",
                Text("%u %u cap %s out %ux%u fmt %d fps %u capsel %d scan %d", u32Chn, u32Port,
                     RectText(a->stCapRect).c_str(), a->stDestSize.u16Width,
                     a->stDestSize.u16Height, (int)a->ePixFormat, a->u32FrameRate,
                     (int)a->eCapSel, (int)a->eScanMode));
}

MI_S32 MiVifEnablePort(MI_U32 u32Chn, MI_U32 u32Port)
{
    return Call("MiVifEnablePort", Text("%u %u", u32Chn, u32Port));
}

MI_S32 MiVifDisablePort(MI_U32 u32Chn, MI_U32 u32Port)
{
    return Call("MiVifDisablePort", Text("%u %u", u32Chn, u32Port));
}

// Records the attributes without keeping any. Later calls on the channel are not checked against a
// creation, so the order of calls is for the test to verify from the lines.
MI_S32 MiVpeCreateChannel(MI_U32 u32Chn, const MI_VPE_ChannelAttr_t *a)
{
    return Call("MiVpeCreateChannel",
                Text("%u %ux%u fmt %d hdr %d snrbind %u run %d portmode %d", u32Chn, a->u16MaxW,
                     a->u16MaxH, (int)a->ePixFmt, a->s32HdrType, a->u32SensorBindId,
                     a->s32RunningMode, a->s32ChnPortMode));
}

MI_S32 MiVpeSetChannelParam(MI_U32 u32Chn, const MI_VPE_ChannelParam_t *p)
{
    return Call("MiVpeSetChannelParam", Text("%u hdr %d nr %u", u32Chn, p->s32HdrType, p->u32NrLevel));
}

MI_S32 MiVpeSetChannelRotation(MI_U32 u32Chn, MI_SYS_Rotate_e eRotation)
{
    return Call("MiVpeSetChannelRotation", Text("%u %d", u32Chn, (int)eRotation));
}

// The channel's crop has no port in its line: "0 0,0,1280x720" is channel 0, while
// MiVpeSetPortCrop writes "0 1 0,0,1280x720" for port 1 of it.
MI_S32 MiVpeSetChannelCrop(MI_U32 u32Chn, const MI_SYS_WindowRect_t *pstCrop)
{
    return Call("MiVpeSetChannelCrop", Text("%u %s", u32Chn, RectText(*pstCrop).c_str()));
}

MI_S32 MiVpeStartChannel(MI_U32 u32Chn)
{
    return Call("MiVpeStartChannel", Text("%u", u32Chn));
}

MI_S32 MiVpeStopChannel(MI_U32 u32Chn)
{
    return Call("MiVpeStopChannel", Text("%u", u32Chn));
}

MI_S32 MiVpeDestroyChannel(MI_U32 u32Chn)
{
    return Call("MiVpeDestroyChannel", Text("%u", u32Chn));
}

MI_S32 MiVpeSetPortCrop(MI_U32 u32Chn, MI_U32 u32Port, const MI_SYS_WindowRect_t *pstCrop)
{
    return Call("MiVpeSetPortCrop", Text("%u %u %s", u32Chn, u32Port, RectText(*pstCrop).c_str()));
}

// A port mode as a channel holds it before the module sets it: values of its own
// that the module must keep.
MI_S32 MiVpeGetPortMode(MI_U32 u32Chn, MI_U32 u32Port, MI_VPE_PortMode_t *pstMode)
{
    // The answer is the same fixed mode each time; a mode given to MiVpeSetPortMode is recorded
    // but not returned here.
    MI_S32 rc = Call("MiVpeGetPortMode", Text("%u %u", u32Chn, u32Port));
    if (rc == MI_SUCCESS)
        *pstMode = MI_VPE_PortMode_t{64, 64, MI_SYS_PIXEL_FRAME_ARGB8888, (MI_SYS_CompressMode_e)5};
    return rc;
}

// Shows all four fields, so a test can see which of the values from MiVpeGetPortMode were changed
// and which were carried over.
MI_S32 MiVpeSetPortMode(MI_U32 u32Chn, MI_U32 u32Port, const MI_VPE_PortMode_t *m)
{
    return Call("MiVpeSetPortMode", Text("%u %u %ux%u fmt %d compress %d", u32Chn, u32Port,
                                         m->u16Width, m->u16Height, (int)m->ePixelFormat,
                                         (int)m->eCompressMode));
}

MI_S32 MiVpeEnablePort(MI_U32 u32Chn, MI_U32 u32Port)
{
    return Call("MiVpeEnablePort", Text("%u %u", u32Chn, u32Port));
}

MI_S32 MiVpeDisablePort(MI_U32 u32Chn, MI_U32 u32Port)
{
    return Call("MiVpeDisablePort", Text("%u %u", u32Chn, u32Port));
}

// Writes the encoder and rate control attributes into one line, whichever codec and mode are
// chosen, so fields that the mode does not use appear as well. The qp pair is written maximum
// first.
MI_S32 MiVencCreateChannel(MI_U32 u32Chn, const MI_VENC_ChnAttr_t *pstAttr)
{
    const MI_VENC_Attr_t &v = pstAttr->stVeAttr;
    const MI_VENC_RcAttr_t &r = pstAttr->stRcAttr;
    MI_S32 rc = Call(
        "MiVencCreateChannel",
        Text("%u type %d max %ux%u pic %ux%u byframe %d buf %u profile %u bframes %u ref %u "
             "rc %d gop %u fps %u/%u bitrate %u maxbitrate %u fluct %u qp %u..%u q %u stat %u",
             u32Chn, (int)v.eType, v.u32MaxPicWidth, v.u32MaxPicHeight, v.u32PicWidth,
             v.u32PicHeight, (int)v.bByFrame, v.u32BufSize, v.u32Profile, v.u32BFrameNum,
             v.u32RefNum, (int)r.eRcMode, r.u32Gop, r.u32SrcFrmRateNum, r.u32SrcFrmRateDen,
             r.u32BitRate, r.u32MaxBitRate, r.u32FluctuateLevel, r.u32MaxQp, r.u32MinQp,
             r.u32Qfactor, r.u32StatTime));
    // Kept for every channel type, as the starting value for MiVencGetJpegParam. A creation that
    // fails leaves the stored quality alone.
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        V().jpegQfactor[u32Chn] = r.u32Qfactor;
    }
    return rc;
}

// The stored quality stays after this; the next successful creation of the channel overwrites it.
MI_S32 MiVencDestroyChannel(MI_U32 u32Chn)
{
    return Call("MiVencDestroyChannel", Text("%u", u32Chn));
}

MI_S32 MiVencGetJpegParam(MI_U32 u32Chn, MI_VENC_ParamJpeg_t *pstParam)
{
    MI_S32 rc = Call("MiVencGetJpegParam", Text("%u", u32Chn));
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        // Only the quality is written; other fields of the caller's struct stay as they were. A
        // channel that was never created reads as 0, since the map lookup adds a zero entry.
        pstParam->u32Qfactor = V().jpegQfactor[u32Chn];
    }
    return rc;
}

MI_S32 MiVencSetJpegParam(MI_U32 u32Chn, const MI_VENC_ParamJpeg_t *pstParam)
{
    MI_S32 rc = Call("MiVencSetJpegParam", Text("%u q %u", u32Chn, pstParam->u32Qfactor));
    // A rejected change is not stored, so a later read still gives the old quality: created with
    // 80, a failed set to 50 reads back as 80.
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        V().jpegQfactor[u32Chn] = pstParam->u32Qfactor;
    }
    return rc;
}

// Gives the one device number from SetVencDeviceId for every channel, 0 unless the test set
// another.
MI_S32 MiVencGetDeviceId(MI_U32 u32Chn, MI_U32 *pu32DevId)
{
    MI_S32 rc = Call("MiVencGetDeviceId", Text("%u", u32Chn));
    if (rc == MI_SUCCESS) {
        std::lock_guard<std::mutex> lock(V().mutex);
        *pu32DevId = V().vencDevId;
    }
    return rc;
}

// Recorded under a different name from the H.265 call but with the same arguments, so a test can
// tell which codec's function was used.
MI_S32 MiVencSetH264SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *s)
{
    return Call("MiVencSetH264SliceSplit",
                Text("%u enable %d rows %u", u32Chn, (int)s->bSplitEnable, s->u32SliceRowCount));
}

MI_S32 MiVencSetH265SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *s)
{
    return Call("MiVencSetH265SliceSplit",
                Text("%u enable %d rows %u", u32Chn, (int)s->bSplitEnable, s->u32SliceRowCount));
}

// The source is written as its enum number and has no effect on what the channel delivers.
MI_S32 MiVencSetInputSource(MI_U32 u32Chn, MI_VENC_InputSrc_e eInputSrc)
{
    return Call("MiVencSetInputSource", Text("%u %d", u32Chn, (int)eInputSrc));
}

// Starts nothing: frames queued with PushVencStream can be fetched whether or not the channel is
// receiving. Tests check start and stop through the recorded lines.
MI_S32 MiVencStartReceiving(MI_U32 u32Chn)
{
    return Call("MiVencStartReceiving", Text("%u", u32Chn));
}

MI_S32 MiVencStopReceiving(MI_U32 u32Chn)
{
    return Call("MiVencStopReceiving", Text("%u", u32Chn));
}

}  // extern "C"
