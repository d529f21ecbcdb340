// SYS of the simulated SoC: media system start and end, version, clock, binds,
// output depths, and the buffer operations of the application.
#include <cstdio>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/core/soc.h"

using misim::Err;
using misim::PortKey;
using misim::Soc;

namespace {

constexpr char kVersion[] = "KES_MI_SIM_1.0.0 host";
// Upper bound for the queue depth an application may ask for, and so for the buffers one output
// can tie up.
constexpr MI_U32 kMaxQueueDepth = 32;
// Input buffers one input may have lent out before it submits any.
constexpr size_t kMaxInputsPerPort = 8;

constexpr MI_S32 SysErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_SYS, num);
}

// The common entry checks: initialised, a port given, and a port that exists.
MI_S32 CheckPort(const MI_SYS_ChnPort_t *chnPort, PortKey *key) {
    // Readiness is tested before the pointer, so a call before MiSysInit answers NOTREADY even
    // when its arguments are null. The key is filled in before it is checked; use it only when the
    // result is MI_SUCCESS.
    if (!Soc::Get().Ready())
        return SysErr(MI_ERR_SYS_NOTREADY);
    if (!chnPort)
        return SysErr(MI_ERR_NULL_PTR);
    *key = PortKey::Of(*chnPort);
    return misim::CheckPortKey(*key);
}

MI_S32 CheckReady() {
    return Soc::Get().Ready() ? MI_SUCCESS : SysErr(MI_ERR_SYS_NOTREADY);
}

// Allocates by the kind of buffer asked for, reading only the matching part of the configuration.
// Any other kind gives null, which the caller reports as an illegal parameter.
std::shared_ptr<misim::Buffer> NewInputBuffer(const MI_SYS_BufConf_t &conf) {
    if (conf.eBufType == MI_SYS_BUFDATA_FRAME)
        return misim::Buffer::Frame(conf.stFrameCfg.ePixelFormat, conf.stFrameCfg.u16Width,
                                    conf.stFrameCfg.u16Height);
    if (conf.eBufType == MI_SYS_BUFDATA_RAW)
        return misim::Buffer::Raw(conf.stRawCfg.u32Size);
    return nullptr;
}

}  // namespace

extern "C" {

MI_S32 MiSysInit(void) {
    return Soc::Get().Init();
}

MI_S32 MiSysExit(void) {
    return Soc::Get().Exit();
}

// The structure is zeroed first, so the bytes after the text are defined; snprintf cuts the text
// to the field and ends it with a zero.
MI_S32 MiSysGetVersion(MI_SYS_Version_t *pstVersion) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstVersion)
        return SysErr(MI_ERR_NULL_PTR);
    *pstVersion = MI_SYS_Version_t{};
    snprintf(reinterpret_cast<char *>(pstVersion->u8Version), sizeof(pstVersion->u8Version), "%s",
             kVersion);
    return MI_SUCCESS;
}

MI_S32 MiSysGetPts(MI_U64 *pu64Pts) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    if (!pu64Pts)
        return SysErr(MI_ERR_NULL_PTR);
    *pu64Pts = Soc::Get().Clock().Now();
    return MI_SUCCESS;
}

// Sets the clock to the given value, from which it goes on counting. The shift may be backwards,
// so stamps taken before and after the call need not be in order.
MI_S32 MiSysSetPtsBase(MI_U64 u64PtsBase) {
    MI_S32 rc = CheckReady();
    if (rc == MI_SUCCESS)
        Soc::Get().Clock().Set(u64PtsBase);
    return rc;
}

// Does the same as MiSysSetPtsBase: the clock jumps to the value at once, with no gradual
// approach.
MI_S32 MiSysSyncPts(MI_U64 u64Pts) {
    MI_S32 rc = CheckReady();
    if (rc == MI_SUCCESS)
        Soc::Get().Clock().Set(u64Pts);
    return rc;
}

MI_S32 MiSysBindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort, const MI_SYS_ChnPort_t *pstDstChnPort,
                      MI_U32 u32SrcFrmRate, MI_U32 u32DstFrmRate, MI_U32 u32BindType,
                      MI_U32 u32BindParam) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstSrcChnPort || !pstDstChnPort)
        return SysErr(MI_ERR_NULL_PTR);
    // Rates, type and parameter are handed on as given; the answer to the caller is whatever the
    // bind table decides.
    misim::BindRecord record;
    record.src = PortKey::Of(*pstSrcChnPort);
    record.dst = PortKey::Of(*pstDstChnPort);
    record.srcFps = u32SrcFrmRate;
    record.dstFps = u32DstFrmRate;
    record.type = u32BindType;
    record.param = u32BindParam;
    return Soc::Get().Bind(record);
}

MI_S32 MiSysUnbindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort,
                        const MI_SYS_ChnPort_t *pstDstChnPort) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstSrcChnPort || !pstDstChnPort)
        return SysErr(MI_ERR_NULL_PTR);
    return Soc::Get().Unbind(PortKey::Of(*pstSrcChnPort), PortKey::Of(*pstDstChnPort));
}

MI_S32 MiSysSetOutputDepth(const MI_SYS_ChnPort_t *pstChnPort, MI_U32 u32UserDepth,
                           MI_U32 u32QueueDepth) {
    PortKey key;
    MI_S32 rc = CheckPort(pstChnPort, &key);
    if (rc != MI_SUCCESS)
        return rc;
    // Waiting buffers count towards the queue depth as well, so a user depth above it could not be
    // reached. Depths 2 and 4 pass; 4 and 2 are refused, and so is any queue depth of 33 or more.
    // Depths 0 and 0 are valid and drop what waits.
    if (u32UserDepth > u32QueueDepth || u32QueueDepth > kMaxQueueDepth)
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    Soc::Get().Queue(key)->SetDepth(u32UserDepth, u32QueueDepth);
    return MI_SUCCESS;
}

MI_S32 MI_SYS_GetFd(const MI_SYS_ChnPort_t *pstChnPort, MI_S32 *ps32Fd) {
    PortKey key;
    MI_S32 rc = CheckPort(pstChnPort, &key);
    if (rc != MI_SUCCESS)
        return rc;
    if (!ps32Fd)
        return SysErr(MI_ERR_NULL_PTR);
    // Asking for the descriptor creates the queue if needed, so an application can start polling
    // before the stage produces anything. It does not become readable until a depth is set and a
    // buffer arrives.
    const int fd = Soc::Get().Queue(key)->Fd();
    if (fd < 0)
        return SysErr(MI_ERR_NOMEM);
    *ps32Fd = fd;
    return MI_SUCCESS;
}

// Only checks that the descriptor belongs to a live queue. Closing it here would leave the queue
// signalling a number that the process could reuse for another file.
MI_S32 MiSysCloseFd(MI_S32 s32Fd) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    // The descriptor belongs to its queue and stays open; only ours are accepted.
    return Soc::Get().QueueByFd(s32Fd) ? MI_SUCCESS : SysErr(MI_ERR_ILLEGAL_PARAM);
}

MI_S32 MiSysTakeOutputBuffer(const MI_SYS_ChnPort_t *pstChnPort, MI_SYS_BufInfo_t *pstBufInfo,
                             MI_SYS_BufHandle *phBuf) {
    PortKey key;
    MI_S32 rc = CheckPort(pstChnPort, &key);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstBufInfo || !phBuf)
        return SysErr(MI_ERR_NULL_PTR);
    std::shared_ptr<misim::PortQueue> queue = Soc::Get().Queue(key);
    misim::BufferRef buf;
    // A timeout of 0 never blocks: an empty queue answers BUF_EMPTY at once, and waiting is left
    // to select or poll on the descriptor.
    if (!queue->Take(&buf, 0))
        return SysErr(MI_ERR_BUF_EMPTY);
    *pstBufInfo = buf->info;
    *phBuf = Soc::Get().Handles().AddOutput(misim::HandleTable::Output{queue, buf});
    return MI_SUCCESS;
}

// TakeOutput removes the handle, so returning it twice fails the second time and the queue's held
// count drops once per buffer. The queue comes from the handle, not from a lookup by port, so the
// count goes down on the queue that raised it.
MI_S32 MiSysReturnOutputBuffer(MI_SYS_BufHandle hBuf) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    misim::HandleTable::Output output;
    if (!Soc::Get().Handles().TakeOutput(hBuf, &output))
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    output.queue->Release();
    return MI_SUCCESS;
}

MI_S32 MiSysGetInputBuffer(const MI_SYS_ChnPort_t *pstChnPort, const MI_SYS_BufConf_t *pstBufConf,
                           MI_SYS_BufInfo_t *pstBufInfo, MI_SYS_BufHandle *phBuf) {
    PortKey key;
    MI_S32 rc = CheckPort(pstChnPort, &key);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstBufConf || !pstBufInfo || !phBuf)
        return SysErr(MI_ERR_NULL_PTR);
    Soc &soc = Soc::Get();
    // Without an attached stage the buffer could not be delivered, so the call fails before
    // anything is allocated.
    if (!soc.FindSink(key))
        return SysErr(MI_ERR_UNEXIST);
    // Buffers count from here until they are submitted or dropped: with 8 lent out, the next
    // request gets NOBUF until one comes back.
    if (soc.Handles().InputsFor(key) >= kMaxInputsPerPort)
        return SysErr(MI_ERR_NOBUF);
    std::shared_ptr<misim::Buffer> buf = NewInputBuffer(*pstBufConf);
    if (!buf)
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    // The target time is a first stamp; submitting overwrites it with the one in the caller's
    // buffer info.
    buf->info.u64Pts = pstBufConf->u64TargetPts;
    *pstBufInfo = buf->info;
    *phBuf = soc.Handles().AddInput(misim::HandleTable::Input{key, buf});
    return MI_SUCCESS;
}

MI_S32 MiSysSubmitInputBuffer(MI_SYS_BufHandle hBuf, const MI_SYS_BufInfo_t *pstBufInfo,
                              MI_BOOL bDrop) {
    MI_S32 rc = CheckReady();
    if (rc != MI_SUCCESS)
        return rc;
    Soc &soc = Soc::Get();
    misim::HandleTable::Input input;
    // Looks without removing, so a call refused for a null info or an oversized content leaves the
    // handle valid and the caller can try again.
    if (!soc.Handles().FindInput(hBuf, &input))
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    // Dropping needs no buffer info: the handle is removed and no sink sees the buffer.
    if (bDrop)
        return soc.Handles().TakeInput(hBuf, &input) ? MI_SUCCESS : SysErr(MI_ERR_ILLEGAL_PARAM);
    if (!pstBufInfo)
        return SysErr(MI_ERR_NULL_PTR);
    // A content size above the capacity would let the stage read past the end of the allocation.
    // Frames skip this test, since their size was fixed when the buffer was made.
    if (input.buf->info.eBufType == MI_SYS_BUFDATA_RAW &&
        pstBufInfo->stRawData.u32ContentSize > input.buf->Capacity())
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    // A concurrent submit of the same handle may have won.
    if (!soc.Handles().TakeInput(hBuf, &input))
        return SysErr(MI_ERR_ILLEGAL_PARAM);
    // The caller may restamp the buffer and, for raw data, says how much it filled.
    input.buf->info.u64Pts = pstBufInfo->u64Pts;
    input.buf->info.bEndOfStream = pstBufInfo->bEndOfStream;
    if (input.buf->info.eBufType == MI_SYS_BUFDATA_RAW)
        input.buf->info.stRawData.u32ContentSize = pstBufInfo->stRawData.u32ContentSize;
    // The stage may have detached since the buffer was lent, so the sink is looked up anew. By now
    // the handle is used up: on UNEXIST the buffer is let go and cannot be submitted again.
    std::shared_ptr<misim::Sink> sink = soc.FindSink(input.dst);
    if (!sink)
        return SysErr(MI_ERR_UNEXIST);
    // Runs the sink on the application's thread. UserFeed() stands in for a bind record, as no
    // bind carried this buffer.
    sink->Push(input.buf, misim::UserFeed(input.dst));
    return MI_SUCCESS;
}

}  // extern "C"
