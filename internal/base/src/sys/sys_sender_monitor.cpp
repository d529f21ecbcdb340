// The body of the default sender thread: fetch one frame, encoded stream or audio
// frame of the port from the media library, hand it to the started receivers and
// give the buffer back. Each pass blocks for at most 10 ms waiting for data (40 ms
// inside the library), so the thread sees stop and close events promptly.
#include "sys.h"

#include "kes_macros.h"
#include "mi.h"
#include "module_table.h"
#include "mutex_guard.h"
#include "net_wait.h"

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace {

const int WaitMs = 10;
const MI_S32 LibraryWaitMs = 40;
const useconds_t PausedSleepUs = 10 * 1000;

// True when fd became readable within the wait; a signal does not cut it short.
bool WaitReadable(int fd)
{
    return NetWaitFd(fd, POLLIN, WaitMs) > 0;
}

}  // namespace

void Sys::DeliverData(stSenderInfo_t &sender, void *data, unsigned int size)
{
    MutexGuard guard(sender.lock);
    for (auto &entry : sender.receivers) {
        stReceiverInfo_t &receiver = entry.second;
        if (receiver.started)
            receiver.callback(data, size, receiver.user, receiver.inPort);
    }
}

void Sys::FirstDataLocked(stSenderInfo_t &sender, void *data)
{
    for (auto &entry : sender.receivers) {
        Sys *receiver = entry.second.receiver;
        ForInputsFedBy(receiver, &Sys::UnBindBlock);
        receiver->OnFirstData(data);
        ForInputsFedBy(receiver, &Sys::BindBlock);
    }
}

void Sys::HandleFirstData(stSenderInfo_t &sender, void *data)
{
    MutexGuard guard(sender.lock);
    FirstDataLocked(sender, data);
}

void Sys::FirstDataOnce(stSenderInfo_t &sender, stModOutputInfo_t &out, void *data)
{
    MutexGuard guard(sender.lock);
    // A pass that overlaps the sender's stop must leave the flag clear for the
    // next start.
    if (out.firstDataSent != 0 || sender.startedReceivers == 0)
        return;
    FirstDataLocked(sender, data);
    out.firstDataSent = 1;
}

void *Sys::SenderMonitor(ST_TEM_BUFFER stBuf)
{
    stSenderInfo_t &sender = *static_cast<stSenderInfo_t *>(stBuf.pTemBuffer);
    KES_ASSERT(sender.source);
    if (sender.source->paused) {
        usleep(PausedSleepUs);
        return nullptr;
    }
    const stModuleRow_t *row = FindModuleRow(sender.source->stModDesc.modId);
    switch (row != nullptr ? row->sender : SENDER_NONE) {
    case SENDER_ENCODED_STREAM:
        SendVencStream(sender);
        break;
    case SENDER_AUDIO_FRAME:
        SendAiFrame(sender);
        break;
    case SENDER_RAW_FRAME:
        SendVideoFrame(sender);
        break;
    case SENDER_NONE:
        KES_ERR("Do not support this mod %d now\n", sender.source->stModDesc.modId);
        break;
    }
    return nullptr;
}

void Sys::SendVencStream(stSenderInfo_t &sender)
{
    Sys *source = sender.source;
    MI_U32 chn = source->stModDesc.chnId;
    MI_S32 fd = -1;
    if (MiVencGetFd(chn, &fd) < 0)
        return;
    MI_VENC_ChnStat_t stat;
    if (!WaitReadable(fd) || MiVencQuery(chn, &stat) != MI_SUCCESS || stat.u32CurPacks == 0) {
        MiVencCloseFd(chn);
        return;
    }
    std::vector<MI_VENC_Pack_t> miPacks(stat.u32CurPacks);
    MI_VENC_Stream_t stream = {};
    stream.pstPack = miPacks.data();
    stream.u32PackCount = stat.u32CurPacks;
    if (MiVencGetStream(chn, &stream, LibraryWaitMs) != MI_SUCCESS) {
        MiVencCloseFd(chn);
        return;
    }
    std::vector<stStreamPack_t> packs(stream.u32PackCount);
    for (MI_U32 i = 0; i < stream.u32PackCount; i++) {
        packs[i].length = miPacks[i].u32Len;
        packs[i].endOfFrame = miPacks[i].bFrameEnd;
        packs[i].data = miPacks[i].pu8Addr;
    }
    auto out = source->mapModOutputInfo.find(sender.outPort);
    KES_ASSERT(out != source->mapModOutputInfo.end());

    stStreamData_t data = {};
    data.streamType = E_STREAM_VIDEO_CODEC;
    // The port's stream description carries the encoder type the module is set to.
    data.format = out->second.streamInfo.format;
    data.packCount = stream.u32PackCount;
    data.packs = packs.data();
    FirstDataOnce(sender, out->second, &data);
    data.pts = stream.u32PackCount > 0 ? miPacks[0].u64PTS : 0;
    DeliverData(sender, &data, sizeof(data));
    MI_VENC_ReleaseStream(chn, &stream);
    MiVencCloseFd(chn);
}

void Sys::SendAiFrame(stSenderInfo_t &sender)
{
    Sys *source = sender.source;
    MI_AUDIO_Frame_t frame = {};
    MI_AUDIO_AecFrame_t aecFrame = {};
    if (MI_AI_GetFrame(source->stModDesc.devId, source->stModDesc.chnId, &frame, &aecFrame,
                       LibraryWaitMs) != MI_SUCCESS)
        return;
    auto out = source->mapModOutputInfo.find(sender.outPort);
    KES_ASSERT(out != source->mapModOutputInfo.end());

    stStreamData_t data = {};
    data.streamType = E_STREAM_AUDIO;
    // The port's stream description carries the module's sample rate and bit width.
    data.width = out->second.streamInfo.width;
    data.height = out->second.streamInfo.height;
    data.dataLength = frame.u32Len;
    data.audioData = frame.pVirAddr;
    FirstDataOnce(sender, out->second, &data);
    data.pts = frame.u64TimeStamp;
    DeliverData(sender, &data, sizeof(data));
    MI_AI_ReleaseFrame(source->stModDesc.devId, source->stModDesc.chnId, &frame, &aecFrame);
}

void Sys::SendVideoFrame(stSenderInfo_t &sender)
{
    const stModDesc_t &desc = sender.source->stModDesc;
    MI_SYS_ChnPort_t chnPort;
    chnPort.eModId = static_cast<MI_ModuleId_e>(desc.modId);
    chnPort.u32DevId = desc.devId;
    chnPort.u32ChnId = desc.chnId;
    chnPort.u32PortId = sender.outPort;
    MI_S32 fd = -1;
    if (MI_SYS_GetFd(&chnPort, &fd) < 0)
        return;
    if (!WaitReadable(fd)) {
        MiSysCloseFd(fd);
        return;
    }
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
    if (MiSysTakeOutputBuffer(&chnPort, &info, &handle) == MI_SUCCESS) {
        stStreamData_t data = {};
        data.streamType = E_STREAM_VIDEO_RAW;
        data.format = info.stFrameData.ePixelFormat;
        data.width = info.stFrameData.u16Width;
        data.height = info.stFrameData.u16Height;
        data.plane0 = info.stFrameData.pVirAddr[0];
        if (info.stFrameData.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420)
            data.plane1 = info.stFrameData.pVirAddr[1];
        DeliverData(sender, &data, sizeof(data));
        MiSysReturnOutputBuffer(handle);
    }
    MiSysCloseFd(fd);
}
