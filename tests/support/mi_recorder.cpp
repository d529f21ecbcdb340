// The recording media library of the framework tests.
#include "mi_recorder.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace mirec {
namespace {

// One queued encoded frame. MiVencGetStream hands out each of its packs with this same pts.
struct Stream {
    std::vector<std::string> packs;
    uint64_t pts;
};

struct AudioFrame {
    std::string samples;
    uint64_t pts;
};

// Owns the pixels that FillFrameData hands out pointers to, so a picture has to stay in
// State::lent while the framework uses its buffer. An empty plane1 marks a format with one plane.
struct Picture {
    MI_SYS_PixelFormat_e format;
    MI_U16 width;
    MI_U16 height;
    std::vector<MI_U8> plane0;
    std::vector<MI_U8> plane1;
};

// A queue of what an output offers, with a descriptor readable while it is not
// empty.
template <typename Item>
struct Output {
    // The counter starts at 0, so the descriptor is not readable before the first Push.
    // EFD_NONBLOCK makes a read of a zero counter return instead of blocking.
    Output() : fd(eventfd(0, EFD_NONBLOCK)) {}
    ~Output() { close(fd); }
    // Adds 1 to the eventfd counter for each item. The queue has no lock of its own: callers hold
    // State::mutex.
    void Push(Item item)
    {
        items.push_back(std::move(item));
        uint64_t one = 1;
        (void)!write(fd, &one, sizeof(one));
    }
    // Needs a non-empty queue, which callers check first. Reading an eventfd sets its whole
    // counter to zero, so it is read only with the last item: after three pushes the counter is 3,
    // two pops leave it at 3 and the descriptor readable, and the third clears it.
    Item Pop()
    {
        Item item = std::move(items.front());
        items.pop_front();
        if (items.empty()) {
            uint64_t count;
            (void)!read(fd, &count, sizeof(count));
        }
        return item;
    }
    // Owned by this object and closed with it. The framework gets the bare number, not a
    // duplicate.
    int fd;
    std::deque<Item> items;
};

using PortTuple = std::tuple<int, MI_U32, MI_U32, MI_U32>;

// Orders ports by module, device, channel and port, so that equal ports find the same queue in
// State::frames.
PortTuple Key(const MI_SYS_ChnPort_t &port)
{
    return PortTuple(port.eModId, port.u32DevId, port.u32ChnId, port.u32PortId);
}

// Everything the recorder knows, shared by the test's thread and the framework's threads, and
// guarded by the one mutex.
struct State {
    std::mutex mutex;
    std::condition_variable audioArrived;
    std::vector<std::string> calls;
    std::map<MI_U32, std::unique_ptr<Output<Stream>>> venc;
    std::map<std::pair<MI_U32, MI_U32>, std::deque<AudioFrame>> audio;
    std::map<PortTuple, std::unique_ptr<Output<Picture>>> frames;
    // What the framework holds: fetched streams, frames and audio, lent input buffers.
    std::map<MI_U32, Stream> fetchedStreams;
    // Both output frames being read and input buffers being filled, under one series of handles.
    // Map nodes do not move, so plane pointers stay valid while other entries come and go.
    std::map<MI_SYS_BufHandle, Picture> lent;
    // One frame per device and channel: fetching again before a release replaces the bytes of the
    // earlier one.
    std::map<std::pair<MI_U32, MI_U32>, AudioFrame> fetchedAudio;
    std::vector<std::string> submitted;
    // Counts on through Reset, so a handle from before a Reset does not come to mean a newer
    // buffer.
    MI_SYS_BufHandle nextHandle = 1;
    MI_U64 pts = 0;
};

// Built on first use, which the language makes thread-safe, so no call depends on the order of
// static initialisation.
State &S()
{
    static State state;
    return state;
}

// Takes the mutex itself, and std::mutex is not recursive: call it before locking S().mutex, never
// while holding it. That is why the functions below record first and lock afterwards.
void Record(const std::string &line)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().calls.push_back(line);
}

// Cuts the text at 255 characters. The arguments go through C varargs, so strings must come as
// c_str(), and enums are cast to match their conversion.
template <typename... Args>
std::string Format(const char *format, Args... args)
{
    char text[256];
    snprintf(text, sizeof(text), format, args...);
    return text;
}

// Makes the queue on first use, so a descriptor can be asked for and waited on before the test has
// pushed anything. The caller holds the mutex.
template <typename Item>
Output<Item> &OutputOf(std::map<PortTuple, std::unique_ptr<Output<Item>>> &outputs,
                       const PortTuple &key)
{
    std::unique_ptr<Output<Item>> &slot = outputs[key];
    if (!slot)
        slot.reset(new Output<Item>());
    return *slot;
}

// The same creation on first use for an encoder channel, also with the mutex held.
Output<Stream> &VencOf(MI_U32 chn)
{
    std::unique_ptr<Output<Stream>> &slot = S().venc[chn];
    if (!slot)
        slot.reset(new Output<Stream>());
    return *slot;
}

// Plane sizes of a picture without row padding.
void PlaneSizes(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height, size_t *plane0,
                size_t *plane1)
{
    // Widened before multiplying: two 16-bit sizes are promoted to int, and 65535 x 65535 would
    // overflow it.
    size_t pixels = (size_t)width * height;
    *plane1 = 0;
    // Works on the numeric order of the format enumerators, so the order of the tests matters. A
    // 1920x1080 semiplanar 4:2:0 picture gets 2073600 and 1036800 bytes, a 32-bit colour one
    // 8294400, a Bayer one 2073600 and the remaining formats, at two bytes a pixel, 4147200.
    if (format == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420) {
        *plane0 = pixels;
        *plane1 = pixels / 2;
    } else if (format >= MI_SYS_PIXEL_FRAME_ARGB8888 && format <= MI_SYS_PIXEL_FRAME_BGRA8888) {
        *plane0 = pixels * 4;
    } else if (format >= MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE) {
        *plane0 = pixels;
    } else {
        *plane0 = pixels * 2;
    }
}

// Describes a picture by pointers into its own vectors. Pass the copy held in State::lent, not a
// local that is about to go.
void FillFrameData(Picture &picture, MI_SYS_FrameData_t *frame)
{
    *frame = MI_SYS_FrameData_t{};
    frame->ePixelFormat = picture.format;
    frame->u16Width = picture.width;
    frame->u16Height = picture.height;
    frame->u32PlaneNum = picture.plane1.empty() ? 1 : 2;
    frame->pVirAddr[0] = picture.plane0.data();
    frame->u32PlaneSize[0] = (MI_U32)picture.plane0.size();
    frame->pVirAddr[1] = picture.plane1.empty() ? nullptr : picture.plane1.data();
    frame->u32PlaneSize[1] = (MI_U32)picture.plane1.size();
}

}  // namespace

// Destroying the queues closes their descriptors, and dropping the held items frees the bytes
// behind pointers already given out. The video stages keep their own state, which ResetVideo
// clears.
void Reset()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().calls.clear();
    S().venc.clear();
    S().audio.clear();
    S().frames.clear();
    S().fetchedStreams.clear();
    S().lent.clear();
    S().fetchedAudio.clear();
    S().submitted.clear();
}

void ClearCalls()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().calls.clear();
}

// Returns a copy, so the caller can go through it while other threads go on recording.
std::vector<std::string> Calls()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().calls;
}

void Note(const std::string &line)
{
    Record(line);
}

// Works on the copy from Calls, so the lock is not held during the search. The match is on plain
// text: "MI_AI_Enable" also finds "MI_AI_EnableChn" lines.
std::vector<std::string> CallsStartingWith(const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &call : Calls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

std::string PortText(const MI_SYS_ChnPort_t &port)
{
    return Format("%d/%u/%u/%u", (int)port.eModId, port.u32DevId, port.u32ChnId, port.u32PortId);
}

// Queues the frame and makes the channel's descriptor readable. All packs travel as one item, so
// MiVencGetStream gives them out together or not at all.
void PushVencStream(MI_U32 chn, const std::vector<std::string> &packs, uint64_t pts)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    VencOf(chn).Push(Stream{packs, pts});
}

void PushAiFrame(MI_U32 dev, MI_U32 chn, const std::string &samples, uint64_t pts)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().audio[{dev, chn}].push_back(AudioFrame{samples, pts});
    // Waiters for different channels share this one condition, so all are woken and each checks
    // its own queue. Waking just one could pick a thread whose queue is still empty.
    S().audioArrived.notify_all();
}

// Builds a full-size picture with a constant fill in each plane, so that bytes beyond the head are
// predictable.
void PushFrame(const MI_SYS_ChnPort_t &port, MI_SYS_PixelFormat_e format, MI_U16 width,
               MI_U16 height, const std::string &head)
{
    Picture picture{format, width, height, {}, {}};
    size_t plane0, plane1;
    PlaneSizes(format, width, height, &plane0, &plane1);
    picture.plane0.assign(plane0, 0x11);
    picture.plane1.assign(plane1, 0x22);
    // A head longer than plane 0 is cut to the plane's size.
    memcpy(picture.plane0.data(), head.data(), std::min(head.size(), plane0));
    std::lock_guard<std::mutex> lock(S().mutex);
    OutputOf(S().frames, Key(port)).Push(std::move(picture));
}

std::vector<std::string> SubmittedFrames()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().submitted;
}

}  // namespace mirec

using namespace mirec;

extern "C" {

MI_S32 MiSysInit(void)
{
    Record("MiSysInit");
    return MI_SUCCESS;
}

MI_S32 MiSysExit(void)
{
    Record("MiSysExit");
    return MI_SUCCESS;
}

MI_S32 MiSysGetVersion(MI_SYS_Version_t *pstVersion)
{
    Record("MiSysGetVersion");
    *pstVersion = MI_SYS_Version_t{};
    snprintf(reinterpret_cast<char *>(pstVersion->u8Version), sizeof(pstVersion->u8Version),
             "recorder");
    return MI_SUCCESS;
}

// Leaves no line among the calls. The value is the recorder's own field, which MiSysSetPtsBase and
// MiSysSyncPts do not change: they are only recorded.
MI_S32 MiSysGetPts(MI_U64 *pu64Pts)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    *pu64Pts = S().pts;
    return MI_SUCCESS;
}

MI_S32 MiSysSetPtsBase(MI_U64 u64PtsBase)
{
    Record(Format("MiSysSetPtsBase 0x%llx", (unsigned long long)u64PtsBase));
    return MI_SUCCESS;
}

MI_S32 MiSysSyncPts(MI_U64 u64Pts)
{
    Record(Format("MiSysSyncPts 0x%llx", (unsigned long long)u64Pts));
    return MI_SUCCESS;
}

// Only the line is kept. Nothing flows between bound ports; what a port delivers comes from
// PushFrame alone.
MI_S32 MiSysBindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort, const MI_SYS_ChnPort_t *pstDstChnPort,
                      MI_U32 u32SrcFrmRate, MI_U32 u32DstFrmRate, MI_U32 u32BindType,
                      MI_U32 u32BindParam)
{
    Record("MiSysBindPorts " + PortText(*pstSrcChnPort) + " " + PortText(*pstDstChnPort) +
           Format(" %u %u %u %u", u32SrcFrmRate, u32DstFrmRate, u32BindType, u32BindParam));
    return MI_SUCCESS;
}

MI_S32 MiSysUnbindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort,
                        const MI_SYS_ChnPort_t *pstDstChnPort)
{
    Record("MiSysUnbindPorts " + PortText(*pstSrcChnPort) + " " + PortText(*pstDstChnPort));
    return MI_SUCCESS;
}

MI_S32 MiSysSetOutputDepth(const MI_SYS_ChnPort_t *pstChnPort, MI_U32 u32UserDepth,
                           MI_U32 u32QueueDepth)
{
    Record("MiSysSetOutputDepth " + PortText(*pstChnPort) + Format(" %u %u", u32UserDepth, u32QueueDepth));
    return MI_SUCCESS;
}

// Gives the queue's own descriptor, the same number on each call for a port until Reset destroys
// the queue.
MI_S32 MI_SYS_GetFd(const MI_SYS_ChnPort_t *pstChnPort, MI_S32 *ps32Fd)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    *ps32Fd = OutputOf(S().frames, Key(*pstChnPort)).fd;
    return MI_SUCCESS;
}

// Does nothing on purpose: the descriptor belongs to the Output, and closing it here would leave
// the queue signalling on a dead number.
MI_S32 MiSysCloseFd(MI_S32)
{
    return MI_SUCCESS;
}

MI_S32 MiSysTakeOutputBuffer(const MI_SYS_ChnPort_t *pstChnPort, MI_SYS_BufInfo_t *pstBufInfo,
                             MI_SYS_BufHandle *phBuf)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    Output<Picture> &output = OutputOf(S().frames, Key(*pstChnPort));
    // An empty queue is answered at once with an error, without waiting and without using up a
    // handle.
    if (output.items.empty())
        return MI_DEF_ERR(MI_MODULE_ID_SYS, MI_ERR_LEVEL_ERROR, MI_ERR_BUF_EMPTY);
    MI_SYS_BufHandle handle = S().nextHandle++;
    // The picture moves from the queue into lent before its planes are described, so the pointers
    // refer to the copy that lasts until MiSysReturnOutputBuffer.
    Picture &picture = S().lent[handle] = output.Pop();
    *pstBufInfo = MI_SYS_BufInfo_t{};
    pstBufInfo->eBufType = MI_SYS_BUFDATA_FRAME;
    FillFrameData(picture, &pstBufInfo->stFrameData);
    *phBuf = handle;
    return MI_SUCCESS;
}

MI_S32 MiSysReturnOutputBuffer(MI_SYS_BufHandle hBuf)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().lent.erase(hBuf);
    return MI_SUCCESS;
}

// Lends a zero-filled picture of the format and size asked for. The framework writes through the
// plane pointers, and MiSysSubmitInputBuffer reads the result from the same held picture.
MI_S32 MiSysGetInputBuffer(const MI_SYS_ChnPort_t *pstChnPort, const MI_SYS_BufConf_t *pstBufConf,
                           MI_SYS_BufInfo_t *pstBufInfo, MI_SYS_BufHandle *phBuf)
{
    Record("MiSysGetInputBuffer " + PortText(*pstChnPort) +
           Format(" %d %ux%u", (int)pstBufConf->stFrameCfg.ePixelFormat,
                  pstBufConf->stFrameCfg.u16Width, pstBufConf->stFrameCfg.u16Height));
    std::lock_guard<std::mutex> lock(S().mutex);
    Picture picture{pstBufConf->stFrameCfg.ePixelFormat, pstBufConf->stFrameCfg.u16Width,
                    pstBufConf->stFrameCfg.u16Height, {}, {}};
    size_t plane0, plane1;
    PlaneSizes(picture.format, picture.width, picture.height, &plane0, &plane1);
    picture.plane0.assign(plane0, 0);
    picture.plane1.assign(plane1, 0);
    MI_SYS_BufHandle handle = S().nextHandle++;
    Picture &held = S().lent[handle] = std::move(picture);
    *pstBufInfo = MI_SYS_BufInfo_t{};
    pstBufInfo->eBufType = MI_SYS_BUFDATA_FRAME;
    pstBufInfo->u64Pts = pstBufConf->u64TargetPts;
    FillFrameData(held, &pstBufInfo->stFrameData);
    *phBuf = handle;
    return MI_SUCCESS;
}

// The call is recorded even when the handle turns out to be unknown. The buffer info passed in is
// ignored, since the bytes are taken from the lent picture.
MI_S32 MiSysSubmitInputBuffer(MI_SYS_BufHandle hBuf, const MI_SYS_BufInfo_t *, MI_BOOL bDrop)
{
    Record(Format("MiSysSubmitInputBuffer drop %d", (int)bDrop));
    std::lock_guard<std::mutex> lock(S().mutex);
    auto held = S().lent.find(hBuf);
    if (held == S().lent.end())
        return MI_DEF_ERR(MI_MODULE_ID_SYS, MI_ERR_LEVEL_ERROR, MI_ERR_ILLEGAL_PARAM);
    const Picture &picture = held->second;
    // Both planes are joined, plane 0 first: a 4x2 semiplanar 4:2:0 picture becomes 8 + 4 = 12
    // bytes.
    S().submitted.push_back(std::string(picture.plane0.begin(), picture.plane0.end()) +
                            std::string(picture.plane1.begin(), picture.plane1.end()));
    S().lent.erase(held);
    return MI_SUCCESS;
}

MI_S32 MiVencGetFd(MI_U32 u32Chn, MI_S32 *ps32Fd)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    *ps32Fd = VencOf(u32Chn).fd;
    return MI_SUCCESS;
}

// Does nothing, for the same reason as MiSysCloseFd: the channel's queue owns the descriptor.
MI_S32 MiVencCloseFd(MI_U32)
{
    return MI_SUCCESS;
}

MI_S32 MiVencQuery(MI_U32 u32Chn, MI_VENC_ChnStat_t *pstStat)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    Output<Stream> &output = VencOf(u32Chn);
    *pstStat = MI_VENC_ChnStat_t{};
    pstStat->u32LeftStreamFrames = (MI_U32)output.items.size();
    // The pack count of the frame that MiVencGetStream would give next, which tells the caller how
    // large its pack array has to be.
    pstStat->u32CurPacks = output.items.empty() ? 0 : (MI_U32)output.items.front().packs.size();
    return MI_SUCCESS;
}

// On entry u32PackCount is the room in the caller's pstPack array, on success the number of packs
// filled in. The timeout is ignored: an empty queue fails at once.
MI_S32 MiVencGetStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream, MI_S32)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    Output<Stream> &output = VencOf(u32Chn);
    if (output.items.empty())
        return MI_DEF_ERR(MI_MODULE_ID_VENC, MI_ERR_LEVEL_ERROR, MI_ERR_BUF_EMPTY);
    // Checked before Pop, so a frame with 3 packs offered room for 2 stays queued and can be
    // fetched again with a larger array.
    if (output.items.front().packs.size() > pstStream->u32PackCount)
        return MI_DEF_ERR(MI_MODULE_ID_VENC, MI_ERR_LEVEL_ERROR, MI_ERR_NOBUF);
    // The pack addresses below point into this held copy. They last until the channel's release,
    // or until the next fetch on the channel replaces it.
    Stream &held = S().fetchedStreams[u32Chn] = output.Pop();
    pstStream->u32PackCount = (MI_U32)held.packs.size();
    for (size_t i = 0; i < held.packs.size(); i++) {
        MI_VENC_Pack_t &pack = pstStream->pstPack[i];
        pack = MI_VENC_Pack_t{};
        pack.pu8Addr = reinterpret_cast<MI_U8 *>(&held.packs[i][0]);
        pack.u32Len = (MI_U32)held.packs[i].size();
        pack.u64PTS = held.pts;
        // Set on the last pack only: with 3 packs, on index 2.
        pack.bFrameEnd = i + 1 == held.packs.size();
    }
    return MI_SUCCESS;
}

// Frees the bytes the packs point to. The line is written from the caller's own pack count, so a
// test sees what the framework passed back.
MI_S32 MI_VENC_ReleaseStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream)
{
    Record(Format("MI_VENC_ReleaseStream %u packs %u", u32Chn, pstStream->u32PackCount));
    std::lock_guard<std::mutex> lock(S().mutex);
    S().fetchedStreams.erase(u32Chn);
    return MI_SUCCESS;
}

MI_S32 MI_AI_SetPubAttr(MI_U32 u32Dev, const MI_AUDIO_Attr_t *a)
{
    Record(Format("MI_AI_SetPubAttr %u rate %u bits %d work %d sound %d frames %u samples %u codec %u",
                  u32Dev, a->u32SampleRate, (int)a->eBitwidth, a->s32WorkMode, a->s32SoundMode,
                  a->u32FrmNum, a->u32PtNumPerFrm, a->u32CodecChnCnt) +
           Format(" chns %u i2s %d %d %d", a->u32ChnCnt, a->stI2sConfig.s32Fmt,
                  a->stI2sConfig.s32Mclk, (int)a->stI2sConfig.bSyncClock));
    return MI_SUCCESS;
}

MI_S32 MI_AI_Enable(MI_U32 u32Dev)
{
    Record(Format("MI_AI_Enable %u", u32Dev));
    return MI_SUCCESS;
}

MI_S32 MI_AI_Disable(MI_U32 u32Dev)
{
    Record(Format("MI_AI_Disable %u", u32Dev));
    return MI_SUCCESS;
}

MI_S32 MI_AI_EnableChn(MI_U32 u32Dev, MI_U32 u32Chn)
{
    Record(Format("MI_AI_EnableChn %u %u", u32Dev, u32Chn));
    return MI_SUCCESS;
}

MI_S32 MI_AI_DisableChn(MI_U32 u32Dev, MI_U32 u32Chn)
{
    Record(Format("MI_AI_DisableChn %u %u", u32Dev, u32Chn));
    return MI_SUCCESS;
}

MI_S32 MI_AI_SetChnParam(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AI_ChnParam_t *pstParam)
{
    const MI_AI_ChnGain_t &gain = pstParam->stChnGain;
    Record(Format("MI_AI_SetChnParam %u %u gain %d front %d rear %d", u32Dev, u32Chn,
                  (int)gain.bEnableGainSet, (int)gain.s16FrontGain, (int)gain.s16RearGain));
    return MI_SUCCESS;
}

// Waits up to the timeout for a frame of this device and channel. The wait gives up the mutex, so
// PushAiFrame can get in meanwhile.
MI_S32 MI_AI_GetFrame(MI_U32 u32Dev, MI_U32 u32Chn, MI_AUDIO_Frame_t *pstFrame,
                      MI_AUDIO_AecFrame_t *, MI_S32 s32TimeoutMs)
{
    std::unique_lock<std::mutex> lock(S().mutex);
    // Looked up on every wake: a Reset may replace the queues meanwhile.
    if (!S().audioArrived.wait_for(lock, std::chrono::milliseconds(s32TimeoutMs),
                                   [&] { return !S().audio[{u32Dev, u32Chn}].empty(); }))
        return MI_DEF_ERR(MI_MODULE_ID_AI, MI_ERR_LEVEL_ERROR, MI_ERR_BUF_EMPTY);
    std::deque<AudioFrame> &queue = S().audio[{u32Dev, u32Chn}];
    AudioFrame frame = std::move(queue.front());
    queue.pop_front();
    *pstFrame = MI_AUDIO_Frame_t{};
    pstFrame->u32Len = (MI_U32)frame.samples.size();
    pstFrame->u64TimeStamp = frame.pts;
    // The bytes live in the held copy until the frame is released.
    AudioFrame &held = S().fetchedAudio[{u32Dev, u32Chn}] = std::move(frame);
    // Taken only after the move into the map: a short string keeps its bytes inside the object, so
    // an address taken earlier would not survive the move.
    pstFrame->pVirAddr = &held.samples[0];
    return MI_SUCCESS;
}

// Records the length the framework hands back, then frees the held bytes.
MI_S32 MI_AI_ReleaseFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame,
                          const MI_AUDIO_AecFrame_t *)
{
    Record(Format("MI_AI_ReleaseFrame %u %u len %u", u32Dev, u32Chn, pstFrame->u32Len));
    std::lock_guard<std::mutex> lock(S().mutex);
    S().fetchedAudio.erase({u32Dev, u32Chn});
    return MI_SUCCESS;
}

// Puts the raw samples at the end of the line. They are added by length and outside Format, so
// zero bytes are kept and long frames are not cut at 255 characters.
MI_S32 MI_AO_SendFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame, MI_S32)
{
    Record(Format("MI_AO_SendFrame %u %u bits %d len %u ", u32Dev, u32Chn, (int)pstFrame->eBitwidth,
                  pstFrame->u32Len) +
           std::string(static_cast<const char *>(pstFrame->pVirAddr), pstFrame->u32Len));
    return MI_SUCCESS;
}

}  // extern "C"
