/*
 * Each pass of MediacastSensorMonitor reads the bridge's lock and capture size and compares them
 * with what the context remembers. It then starts the live picture, follows a size change or falls
 * back to a stored picture. A change of picture moves the Rtp input between File port 0, File port
 * 1 and the encoder, and g_playState records where it ended, because the next change needs that as
 * its starting point. Withholding the new lock from the context is how one pass makes the next
 * treat the source as new.
 */
#include "signal_monitor.h"

#include "debug_log.h"
#include "es8156.h"
#include "file.h"
#include "mi.h"
#include "res_check.h"
#include "rtp.h"
#include "snr.h"
#include "venc.h"
#include "video_resize.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Written only by the monitor thread once it runs.
std::atomic<int> g_playState{PLAY_NOSIGNAL};
// Nonzero keeps the scaler and encoder at their configured size whatever the source sends; the
// chain still starts and restarts as usual.
std::atomic<uint8_t> g_fixedRes{0};
// May stay null: the HDCP status is then read and printed but not published.
HdcpStatusSegment *g_hdcp = nullptr;

const char kVencName[] = "VENC_CH0_DEV0";
const char kFileName[] = "FILE";
const char kSnrName[] = "SNR";

// Bridge commands of pad 0.
int BridgeRead(MI_U32 cmd, void *data, MI_U32 size)
{
    return MiSnrDriverCommand(0, cmd, size, data, MI_SNR_CMD_DIR_TO_USER);
}

// The struct is cleared first, so a query that fills nothing in yields 0 x 0, which
// MediacastCheckRes answers with -1.
void CaptureSize(uint16_t &width, uint16_t &height)
{
    MI_SNR_PlaneInfo_t info;
    memset(&info, 0, sizeof(info));
    MiSnrGetPlaneInfo(0, 0, &info);
    width = static_cast<uint16_t>(info.stCapRect.u16Width);
    height = static_cast<uint16_t>(info.stCapRect.u16Height);
}

// Scaler output and encoder stream must agree on the size, so both are set together, and both
// callers do it while the video chain is stopped.
void ResizeVideo(uint16_t width, uint16_t height)
{
    MediacastSetVpeRes(width, height);
    MediacastSetVencRes(width, height);
}

// Moves the Rtp input from one source output to another.
void Switch(Sys *from, unsigned int fromPort, Sys *to, unsigned int toPort, Rtp *rtp)
{
    Sys::SwtichSrc(from, fromPort, to, toPort, rtp, 0);
}

void PublishHdcp(void)
{
    uint8_t status = 0;
    BridgeRead(MI_SNR_BRIDGE_CMD_GET_HDCP, &status, sizeof(status));
    printf("main,get hdmi hdcp status=%d\n", status);
    if (!g_hdcp)
        return;
    // linkagent reads the status once it sees the flag: the flag's release store
    // keeps the status ahead of it.
    g_hdcp->status = status;
    __atomic_store_n(&g_hdcp->changed, 1, __ATOMIC_RELEASE);
}

// A new lock with an accepted size: the live picture takes over.
void StartLive(stMonitorCtx_t &ctx, uint32_t lock, uint16_t width, uint16_t height)
{
    MI_SNR_BridgeSignal_t signal;
    memset(&signal, 0, sizeof(signal));
    BridgeRead(MI_SNR_BRIDGE_CMD_GET_SIGNAL, &signal, sizeof(signal));
    // The same value goes to the bridge here and to the audio codec below, which keeps both ends
    // on one format.
    uint32_t audioFmt = 0;
    MiSnrDriverCommand(0, MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT, sizeof(audioFmt), &audioFmt,
                       MI_SNR_CMD_DIR_TO_DRIVER);
    printf("---encurstate=%d,Signal lock %d fmt %d audio sample rate %d audio bit width %d "
           "channels %d---\n",
           ctx.lastLock, lock, signal.u32Format, signal.u32SampleRate, signal.u8BitWidth,
           signal.u8Channels);
    ES8156_Init();
    ES8156_SetBitWidth(signal.u8BitWidth);
    ES8156_SetFormatBit(static_cast<int>(audioFmt));
    LogWrite(4, "---res is %d X %d---\n", width, height);
    // This has to come before StartPipeline, since a new size applies from the chain's next start.
    if (!g_fixedRes.load())
        ResizeVideo(width, height);

    Sys *file = Sys::FindObj(kFileName);
    Sys *venc = Sys::FindObj(kVencName);
    Sys::StartPipeline(ctx.videoChain);
    // The state doubles as the File port number: it is 0 or 1 here, because a lock is new only
    // while a stored picture plays. The encoder chain is started before the switch and the file
    // chain stopped after it, so the Rtp input moves between two running chains.
    Switch(file, static_cast<unsigned int>(g_playState.load()), venc, 0, ctx.rtp);
    Sys::StopPipeline(ctx.fileChain);
    g_playState.store(PLAY_VIDEO);
    printf("Release file done !\n");

    PublishHdcp();
    // Remembering the size keeps the next pass from taking the same picture for a size change.
    ctx.width = width;
    ctx.height = height;
}

// A size the box does not stream: the unsupported picture plays.
void PlayUnsupported(stMonitorCtx_t &ctx, int check, uint16_t width, uint16_t height)
{
    ES8156_Deinit();
    LogWrite(4, "---select res is failed,%d X %d---\n", width, height);
    // Only a size in neither table (-2) takes the sensor down, and it comes back up once the
    // switch is done and the size is stored. The pointer stays null for -1, or when no Snr object
    // has that name, and both steps are then skipped.
    Snr *snr = check == -2 ? dynamic_cast<Snr *>(Sys::FindObj(kSnrName)) : nullptr;
    if (snr)
        snr->Deinit();

    Sys *file = Sys::FindObj(kFileName);
    Sys *venc = Sys::FindObj(kVencName);
    switch (g_playState.load()) {
    case PLAY_NOSIGNAL:
        LogWrite(4, "---check res is error! last singnal is nosignal---\n");
        // Both stored pictures come from the same File object, so its chain is stopped while the
        // input changes ports. Leaving the live picture involves two chains, and there the new one
        // starts before the old one stops.
        Sys::StopPipeline(ctx.fileChain);
        Switch(file, PLAY_NOSIGNAL, file, PLAY_UNSUPPORTED, ctx.rtp);
        Sys::StartPipeline(ctx.fileChain);
        break;
    // The right picture is already up, as when 800 x 600 changes to 640 x 480; only the remembered
    // size is updated.
    case PLAY_UNSUPPORTED:
        LogWrite(4, "---check res is error! last singnal is not supported---\n");
        break;
    case PLAY_VIDEO:
        LogWrite(4, "---check res is error! last is singnal is venc %d,%d---\n", PLAY_VIDEO,
                 PLAY_UNSUPPORTED);
        Sys::StartPipeline(ctx.fileChain);
        Switch(venc, 0, file, PLAY_UNSUPPORTED, ctx.rtp);
        Sys::StopPipeline(ctx.videoChain);
        break;
    default:
        LogWrite(4, "play signal is error -1!!\n");
        break;
    }
    g_playState.store(PLAY_UNSUPPORTED);
    ctx.width = width;
    ctx.height = height;
    if (snr)
        snr->Init();
}

// The locked source changed size. Returns false when the last lock must stay as it
// is for the next pass.
bool ChangeSize(stMonitorCtx_t &ctx, uint16_t width, uint16_t height)
{
    int check = MediacastCheckRes(width, height);
    if (check < 0) {
        PlayUnsupported(ctx, check, width, height);
        return false;
    }
    switch (g_playState.load()) {
    case PLAY_VIDEO:
        LogWrite(2, "---select res is ok,%d X %d---\n", width, height);
        // The Rtp input stays on the encoder; stopping and starting the chain is what brings the
        // new size into effect.
        Sys::StopPipeline(ctx.videoChain);
        if (!g_fixedRes.load()) {
            printf("---res direct---\n");
            ResizeVideo(width, height);
        }
        Sys::StartPipeline(ctx.videoChain);
        break;
    // A stored picture can be up with the lock already kept. Say 800 x 600 is plugged in: the
    // first pass shows the unsupported picture, the second finds nothing changed and stores the
    // lock. A change to 1280 x 720 then lands here instead of in StartLive.
    case PLAY_NOSIGNAL:
    case PLAY_UNSUPPORTED:
        // The next pass sees a new lock and starts the live picture.
        LogWrite(2, "---check res is ok, last signed is not supported ---\n");
        ctx.lastLock = 0;
        ctx.width = width;
        ctx.height = height;
        return false;
    default:
        LogWrite(4, "play signal is error!! 0\n");
        break;
    }
    ctx.width = width;
    ctx.height = height;
    return true;
}

// Brings the no-signal picture back from whichever picture is up. The codec goes down first, and
// StartLive initialises it again at the next accepted source.
void SignalLost(stMonitorCtx_t &ctx, uint32_t lock)
{
    ES8156_Deinit();
    printf("---Signal unlock %d---\n", lock);
    Sys *file = Sys::FindObj(kFileName);
    Sys *venc = Sys::FindObj(kVencName);
    switch (g_playState.load()) {
    case PLAY_UNSUPPORTED:
        printf("---last is singnal is not supported---\n");
        Sys::StopPipeline(ctx.fileChain);
        Switch(file, PLAY_UNSUPPORTED, file, PLAY_NOSIGNAL, ctx.rtp);
        Sys::StartPipeline(ctx.fileChain);
        break;
    case PLAY_VIDEO:
        printf("---last is singnal is venc---\n");
        Sys::StartPipeline(ctx.fileChain);
        Switch(venc, 0, file, PLAY_NOSIGNAL, ctx.rtp);
        Sys::StopPipeline(ctx.videoChain);
        printf("Release video done !\n");
        break;
    case PLAY_NOSIGNAL:
        break;
    default:
        printf("play signal is error!!\n");
        break;
    }
    // Must follow the switch above, which chooses its source port from the old state.
    g_playState.store(PLAY_NOSIGNAL);
    // No size is handled once the source is gone: the same size plugged in again is
    // a new source, which a size not accepted must put on the unsupported picture.
    ctx.width = 0;
    ctx.height = 0;
}

// The command travels as a single int, the size MediacastDoCmd asserts before it reads it.
void SendCmd(int cmd)
{
    ST_TEM_USER_DATA data;
    data.pUserData = &cmd;
    data.u32UserDataSize = sizeof(cmd);
    data.u32DataAmount = 0;
    TemSend(kMonitorName, data);
}

// Returns a reference into the thread's buffer, not a copy, so what a pass writes to the context
// is there for the next pass. The size check guards the cast.
stMonitorCtx_t &Context(ST_TEM_BUFFER stBuf)
{
    KES_ASSERT(stBuf.u32TemBufferSize == sizeof(stMonitorCtx_t));
    return *static_cast<stMonitorCtx_t *>(stBuf.pTemBuffer);
}

} // namespace

// Read at the next live start or size change; a picture already running is not resized by this
// call.
void MediacastSetFixedRes(uint8_t fixed)
{
    g_fixedRes.store(fixed);
}

void MediacastSetHdcpSegment(HdcpStatusSegment *segment)
{
    g_hdcp = segment;
}

PlayState MediacastPlayState(void)
{
    return static_cast<PlayState>(g_playState.load());
}

void *MediacastSensorMonitor(ST_TEM_BUFFER stBuf)
{
    stMonitorCtx_t &ctx = Context(stBuf);
    if (!ctx.videoChain || ctx.videoChain->empty() || !ctx.fileChain ||
        ctx.fileChain->empty()) {
        printf("Pipe line is empty!\n");
        return nullptr;
    }
    // Starting from no lock means a read that leaves the variable untouched is handled like an
    // absent source.
    uint32_t lock = MI_SNR_BRIDGE_LOCK_NONE;
    BridgeRead(MI_SNR_BRIDGE_CMD_GET_LOCK, &lock, sizeof(lock));
    if (lock == MI_SNR_BRIDGE_LOCK_LOCKED) {
        uint16_t width = 0;
        uint16_t height = 0;
        CaptureSize(width, height);
        int check = MediacastCheckRes(width, height);
        // A new lock with an accepted size starts the picture even when the size equals the last
        // one. A new lock with any other size goes through the size comparison, which the 0 x 0
        // left by SignalLost makes succeed for a real size.
        if (ctx.lastLock != MI_SNR_BRIDGE_LOCK_LOCKED && check == 0)
            StartLive(ctx, lock, width, height);
        else if (width != ctx.width || height != ctx.height) {
            // Returning here skips the lastLock update below, so ChangeSize's choice of lock state
            // survives into the next pass.
            if (!ChangeSize(ctx, width, height))
                return nullptr;
        }
    } else if (ctx.lastLock == MI_SNR_BRIDGE_LOCK_LOCKED ||
               g_playState.load() == PLAY_UNSUPPORTED) {
        // The unsupported picture can be up without the lock having been kept (the
        // pass that put it up, or the one that found the size accepted again, leaves
        // the last lock as it was): the source going then is a loss all the same.
        SignalLost(ctx, lock);
    }
    ctx.lastLock = lock;
    return nullptr;
}

void *MediacastDoCmd(ST_TEM_BUFFER stBuf, ST_TEM_USER_DATA stData)
{
    stMonitorCtx_t &ctx = Context(stBuf);
    KES_ASSERT(stData.u32UserDataSize == sizeof(int));
    int cmd = *static_cast<int *>(stData.pUserData);
    switch (cmd) {
    case MONITOR_CMD_START:
        printf("MediacastDoCmd Nothing to do !\n");
        break;
    case MONITOR_CMD_RELEASE:
        if (ctx.lastLock == MI_SNR_BRIDGE_LOCK_LOCKED) {
            ES8156_Deinit();
            printf("Signal lock need release!\n");
            Sys::StopPipeline(ctx.videoChain);
            printf("MediacastDoCmd Release video done !\n");
        } else {
            Sys::StopPipeline(ctx.fileChain);
            printf("MediacastDoCmd Release File done !\n");
        }
        break;
    default:
        KES_ASSERT(0);
        break;
    }
    return nullptr;
}

int MediacastStartMonitor(std::vector<Sys *> *videoChain, std::vector<Sys *> *fileChain,
                          Rtp *rtp)
{
    stMonitorCtx_t ctx;
    // Zero means not locked and no size handled, so the first accepted source counts as new. The
    // play state starts at PLAY_NOSIGNAL, so the first switch expects the Rtp input on File port
    // 0, and nothing in this function starts that chain.
    memset(&ctx, 0, sizeof(ctx));
    ctx.videoChain = videoChain;
    ctx.fileChain = fileChain;
    ctx.rtp = rtp;

    ST_TEM_ATTR attr;
    memset(&attr, 0, sizeof(attr));
    // Going from an unsupported size to an accepted one takes two passes, so the live picture
    // follows about half a second after the change is seen.
    attr.u32MonitorPeriodMs = 500;
    attr.fpMonitor = MediacastSensorMonitor;
    attr.fpEvent = MediacastDoCmd;
    attr.stUserBuffer.pTemBuffer = &ctx;
    attr.stUserBuffer.u32TemBufferSize = sizeof(ctx);
    attr.u32MaxEventCount = 30;
    attr.bCountLimit = 0;
    if (TemOpen(kMonitorName, attr) != 0)
        return -1;
    SendCmd(MONITOR_CMD_START);
    return TemStartMonitor(kMonitorName);
}

// Monitoring stops before the release command is sent, so that a later pass does not restart a
// chain being released. TemClose comes last because the command needs the thread still open.
void MediacastStopMonitor(void)
{
    TemStop(kMonitorName);
    SendCmd(MONITOR_CMD_RELEASE);
    TemClose(kMonitorName);
}
