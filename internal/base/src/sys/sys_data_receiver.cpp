// The default receiver callback: raw pictures are copied into an input buffer of
// the receiving stage, audio frames go to the audio output, encoded video is left
// to modules with callbacks of their own.
#include "sys.h"

#include "kes_macros.h"
#include "mi.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Slows down the delivering thread while the receiver is paused and its data is thrown away.
const useconds_t PausedSleepUs = 10 * 1000;
// Longest time, in milliseconds, that MI_AO_SendFrame may wait.
const MI_S32 AoSendWaitMs = 40;

void CopyPlane(void *dst, MI_U32 dstSize, const void *src, size_t bytes)
{
    // The buffer was asked for in the record's own format and size, so it holds
    // the plane; never write past it should the library lay it out otherwise.
    memcpy(dst, src, std::min<size_t>(bytes, dstSize));
}

// Bytes of plane 0 for the packed formats; 0 for formats not handled.
size_t PackedPlaneBytes(uint32_t format, size_t pixels)
{
    switch (format) {
    case MI_SYS_PIXEL_FRAME_YUV422_YUYV:
    case MI_SYS_PIXEL_FRAME_YUV422_UYVY:
    case MI_SYS_PIXEL_FRAME_YUV422_YVYU:
    case MI_SYS_PIXEL_FRAME_YUV422_VYUY:
        // Packed 4:2:2 takes two bytes a pixel: 1920x1080 gives 4147200.
        return pixels * 2;
    case MI_SYS_PIXEL_FRAME_ARGB8888:
    case MI_SYS_PIXEL_FRAME_ABGR8888:
    case MI_SYS_PIXEL_FRAME_BGRA8888:
        return pixels * 4;
    default:
        if (format >= MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE && format <= MI_SYS_PIXEL_FRAME_RGB_BAYER_END)
            return pixels;
        return 0;
    }
}

void NotSupported()
{
    KES_ERR("Not support!!\n");
    KES_ASSERT(0);
}

// Copies one raw picture into an input buffer of this module: the buffer is requested in the
// picture's format and size, filled plane by plane and submitted.
void ReceiveFrame(const stModDesc_t &desc, const stStreamData_t &data, unsigned char port)
{
    // Widened before multiplying, so the product is formed in size_t.
    size_t pixels = (size_t)data.width * data.height;
    bool twoPlanes = data.format == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    // Semi-planar 4:2:0 has a full luma plane and a half-size plane of interleaved chroma:
    // 1920x1080 gives 2073600 bytes and then 1036800.
    size_t plane0Bytes = twoPlanes ? pixels : PackedPlaneBytes(data.format, pixels);
    if (plane0Bytes == 0)
        NotSupported();

    MI_SYS_ChnPort_t chnPort;
    chnPort.eModId = static_cast<MI_ModuleId_e>(desc.modId);
    chnPort.u32DevId = desc.devId;
    chnPort.u32ChnId = desc.chnId;
    chnPort.u32PortId = port;
    MI_SYS_BufConf_t conf = {};
    conf.eBufType = MI_SYS_BUFDATA_FRAME;
    // The picture is stamped with the media system's time of now, not with a time from the record.
    MiSysGetPts(&conf.u64TargetPts);
    conf.stFrameCfg.ePixelFormat = static_cast<MI_SYS_PixelFormat_e>(data.format);
    conf.stFrameCfg.u16Width = static_cast<MI_U16>(data.width);
    conf.stFrameCfg.u16Height = static_cast<MI_U16>(data.height);
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
    MI_S32 ret = MiSysGetInputBuffer(&chnPort, &conf, &info, &handle);
    // Without a buffer this picture is dropped; the next delivery asks again.
    if (ret != MI_SUCCESS) {
        KES_ERR("get port buf err is %x\n", ret);
        return;
    }
    MI_SYS_FrameData_t &frame = info.stFrameData;
    CopyPlane(frame.pVirAddr[0], frame.u32PlaneSize[0], data.plane0, plane0Bytes);
    if (twoPlanes)
        CopyPlane(frame.pVirAddr[1], frame.u32PlaneSize[1], data.plane1, pixels / 2);
    ret = MiSysSubmitInputBuffer(handle, &info, MI_FALSE);
    if (ret != MI_SUCCESS)
        KES_ERR("put buf err is %x\n", ret);
}

void ReceiveAudio(const stModDesc_t &desc, const stStreamData_t &data)
{
    // Only the audio output takes sound; other modules pass it over.
    if (desc.modId != MI_MODULE_ID_AO)
        return;
    // Audio records carry the sample width in bits in height, so 16 and 24 are the values
    // accepted.
    KES_ASSERT(data.height == 16 || data.height == 24);
    MI_AUDIO_Frame_t frame = {};
    frame.eBitwidth = data.height == 16 ? MI_AUDIO_BIT_WIDTH_16 : MI_AUDIO_BIT_WIDTH_24;
    frame.pVirAddr = data.audioData;
    frame.u32Len = data.dataLength;
    MI_S32 ret = MI_AO_SendFrame(desc.devId, desc.chnId, &frame, AoSendWaitMs);
    if (ret != MI_SUCCESS)
        KES_ERR("MI_AO_SendFrame fail, chn:%d, 0x%X\n", desc.chnId, ret);
}

}  // namespace

// Runs for the records a software receiver delivers; user is the module given to CreateReceiver in
// SwBindBlock. The stream type picks the path, and the record is read only after its size has been
// checked.
void Sys::DataReceiver(void *data, unsigned int size, void *user, unsigned char port)
{
    KES_ASSERT(user);
    Sys *receiver = static_cast<Sys *>(user);
    if (receiver->paused) {
        usleep(PausedSleepUs);
        return;
    }
    KES_ASSERT(size == sizeof(stStreamData_t));
    const stStreamData_t &record = *static_cast<const stStreamData_t *>(data);
    switch (record.streamType) {
    case E_STREAM_VIDEO_RAW:
        ReceiveFrame(receiver->stModDesc, record, port);
        break;
    case E_STREAM_VIDEO_CODEC:
        // The range test relies on H264 being the lowest and JPEG the highest number of the
        // encoded formats.
        if (record.format < MI_STREAM_FORMAT_H264 || record.format > MI_STREAM_FORMAT_JPEG)
            NotSupported();
        break;
    case E_STREAM_AUDIO:
        if (record.format != 0)
            NotSupported();
        ReceiveAudio(receiver->stModDesc, record);
        break;
    default:
        NotSupported();
        break;
    }
}
