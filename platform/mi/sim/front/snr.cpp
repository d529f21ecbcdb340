// SNR of the simulated SoC: sensor pad 0 is an HDMI-to-CSI-2 bridge (a YUV
// sensor, Bayer id 12, on four MIPI lanes) in front of the virtual HDMI source.
// The resolution list is the bridge driver's fixed offer; the capture size in
// the plane information is always the size of the source that is plugged in.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/front/hdmi_source.h"
#include "sim/front/sensor_pad.h"
#include "sim/core/soc.h"
#include "sim/front/stats.h"
#include "sim/front/test_pattern.h"
#include "sim/front/yuv_file.h"

namespace misim {

namespace {

constexpr MI_S32 SnrErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_SNR, num);
}

// The position in kResolutions is the index that applications pass to MiSnrGetRes and MiSnrSetRes,
// so reordering the rows changes what an index means.
struct ResolutionOffer {
    MI_U16 width, height;
    MI_U32 maxFps, minFps;
};
constexpr ResolutionOffer kResolutions[] = {
    {1920, 1080, 60, 1},
    {1280, 720, 60, 1},
    {3840, 2160, 30, 1},
    {720, 480, 60, 1},
};
constexpr MI_U32 kResolutionCount = sizeof(kResolutions) / sizeof(kResolutions[0]);

// How long the pad waits before it looks at the source again while nothing is
// plugged in: well inside the monitor's 500 ms.
constexpr auto kIdlePoll = std::chrono::milliseconds(20);

// Mirror (left-right) and flip (top-bottom) of a packed 4:2:2 picture.
void Orient(const MI_SYS_FrameData_t &frame, bool mirror, bool flip) {
    // Works in place on four-byte groups of two pixels, with luma in bytes 0 and 2. It relies on
    // an even width, which the control file's parser enforces.
    MI_U8 *base = static_cast<MI_U8 *>(frame.pVirAddr[0]);
    const MI_U32 stride = frame.u32Stride[0];
    const MI_U32 groups = frame.u16Width / 2;
    // Reversing whole groups first keeps each chroma pair with its pixels. Y0 U0 Y1 V0, Y2 U1 Y3
    // V1 becomes Y2 U1 Y3 V1, Y0 U0 Y1 V0, and the luma swap then gives Y3 U1 Y2 V1, Y1 U0 Y0 V0.
    if (mirror) {
        for (MI_U32 y = 0; y < frame.u16Height; ++y) {
            MI_U32 *row = reinterpret_cast<MI_U32 *>(base + y * stride);
            std::reverse(row, row + groups);
            // Inside each two-pixel group the two luma samples change places.
            MI_U8 *bytes = base + y * stride;
            for (MI_U32 g = 0; g < groups; ++g)
                std::swap(bytes[4 * g], bytes[4 * g + 2]);
        }
    }
    if (flip) {
        std::unique_ptr<MI_U8[]> temp(new MI_U8[stride]);
        // Swaps rows from the outside in; the middle row of an odd height stays where it is. The
        // height must be at least 1, as 0 - 1u would wrap; Run delivers no picture without a
        // height.
        for (MI_U32 top = 0, bottom = frame.u16Height - 1u; top < bottom; ++top, --bottom) {
            memcpy(temp.get(), base + top * stride, stride);
            memcpy(base + top * stride, base + bottom * stride, stride);
            memcpy(base + bottom * stride, temp.get(), stride);
        }
    }
}

// One thread with two locks. mutex_ covers the settings and the thread's start and stop, and Run
// gives it up before it delivers, so a slow consumer does not hold up PadInfo or SetPlaneMode.
// consumerMutex_ is held through a delivery, which is what lets SetConsumer promise that the
// previous consumer is no longer running.
class Pad {
public:
    // The mode is only remembered for PadInfo; the pictures are the same either way.
    MI_S32 SetPlaneMode(bool hdr) {
        std::lock_guard<std::mutex> lock(mutex_);
        hdr_ = hdr;
        return MI_SUCCESS;
    }

    // Stored without mutex_, because Deliver reads the flags while it does not hold that lock. A
    // change takes effect on a running pad with a following picture.
    MI_S32 SetOrientation(bool mirror, bool flip) {
        mirror_.store(mirror);
        flip_.store(flip);
        return MI_SUCCESS;
    }

    MI_S32 Enable() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A joinable thread means the pad is already running, so a second Enable succeeds and
        // changes nothing.
        if (thread_.joinable())
            return MI_SUCCESS;
        // The stop flag is cleared and the row made before the thread starts: Run would leave at
        // its first wait on an old flag, and Deliver uses row_ without testing it.
        stop_ = false;
        row_.reset(new StatsRow(StatsTable::kSensor, 0, 0, 0));
        thread_ = std::thread(&Pad::Run, this);
        return MI_SUCCESS;
    }

    void Disable() {
        // The thread is moved out under the lock but joined without it. Run needs mutex_ to wake
        // from its wait and see stop_, so a join under the lock would never end.
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            wake_.notify_all();
            thread = std::move(thread_);
        }
        // Also waits for a delivery in progress, so Disable must not be called from the consumer,
        // which runs on this very thread. For a pad that was not enabled there is nothing to join.
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        row_.reset();
    }

    MI_S32 PadInfo(MI_SNR_PadInfo_t *info) {
        std::lock_guard<std::mutex> lock(mutex_);
        *info = MI_SNR_PadInfo_t{};
        info->u32PlaneCount = 1;
        info->eIntfMode = MI_SYS_INTF_MODE_MIPI;
        info->s32HdrMode = hdr_ ? 1 : 0;
        info->stMipiAttr.u32LaneNum = kSensorMipiLanes;
        info->stMipiAttr.u32DataFormat = 0;
        return MI_SUCCESS;
    }

    void SetConsumer(SensorConsumer consumer) {
        // Blocks while a picture is being delivered. The mutex is not recursive, so a consumer
        // must not call this from inside its own delivery.
        std::lock_guard<std::mutex> lock(consumerMutex_);
        consumer_ = std::move(consumer);
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "snr_pad0");
        // The time the next picture is due. It advances by whole periods instead of being set from
        // the clock each time, so small delays do not add up.
        auto next = std::chrono::steady_clock::now();
        MI_U32 fps = 0;
        // Lives as long as the thread, so the same reader serves picture after picture; a new
        // Enable begins with a fresh one.
        YuvFileReader yuv;
        for (;;) {
            // Read before the wait, so a change made while the thread sleeps shows one picture
            // later.
            const HdmiSourceState source = HdmiSourceNow();
            const bool picture = source.connected && source.width > 0 && source.height > 0;
            // A new rate or a returning picture restarts the schedule at the present moment,
            // because the old due time belongs to another period. While nothing is plugged in fps
            // is 0, so the first picture after that differs from it and goes out at once.
            if (!picture || source.fps != fps) {
                fps = picture ? source.fps : 0;
                next = std::chrono::steady_clock::now();
            }
            if (!picture)
                next += kIdlePoll;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // True means stop_ was set, which ends the thread; false means the due time came.
                // The predicate also covers spurious wakeups and a stop set before the wait began.
                if (wake_.wait_until(lock, next, [this] { return stop_; }))
                    return;
            }
            // fps is 0 without a picture, so this must stay ahead of the division below.
            if (!picture)
                continue;
            // Whole microseconds, rounded down: 60 fps gives 16666, so sixty pictures take 999960
            // microseconds. The parser's lower limit of 1 keeps the divisor above zero.
            const auto period = std::chrono::microseconds(1000000 / fps);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            // next already names the following picture here, so this triggers when the thread is
            // more than two periods late. At 30 fps a picture due at 0 sets next to 33333, and the
            // schedule restarts if the clock is past 66666. Smaller delays are made up by shorter
            // waits.
            if (now > next + period)
                next = now;  // fell behind: drop frames rather than burst
            Deliver(source, &yuv);
        }
    }

    void Deliver(const HdmiSourceState &source, YuvFileReader *yuv) {
        // The number is taken before any of the early returns, so a picture that is not delivered
        // leaves a gap in the sequence numbers.
        const MI_U32 frame = frames_++;
        // Taken before the picture is made, so the time spent on drawing or reading a file does
        // not shift the time stamp.
        const MI_U64 pts = Soc::Get().Clock().Now();
        row_->SetPicture(StatsPicture{source.width, source.height, kSensorPixelFormat});
        // Counted even without a consumer, so the row shows the rate of the sensor and not that of
        // the deliveries.
        row_->Count();
        // Held until the consumer returns. An absent consumer is noticed before a buffer is
        // requested, so an enabled pad that nobody reads does no picture work.
        std::lock_guard<std::mutex> lock(consumerMutex_);
        if (!consumer_)
            return;
        std::shared_ptr<Buffer> buf = Buffer::Frame(kSensorPixelFormat, source.width, source.height);
        if (!buf)
            return;
        const MI_SYS_FrameData_t &data = buf->info.stFrameData;
        const bool drawn = source.content == HdmiContent::kYuvFile
                               ? yuv->Next(source, data)
                               : DrawTestPattern(TestPatternStamp{frame, pts}, data);
        // A picture that could not be drawn or read is dropped, and the thread goes on with the
        // next one.
        if (!drawn)
            return;
        // Each flag is loaded once, so the test and Orient work with the same values even if
        // SetOrientation runs in between.
        const bool mirror = mirror_.load(), flip = flip_.load();
        if (mirror || flip)
            Orient(data, mirror, flip);
        buf->info.u64Pts = pts;
        buf->info.u32Seq = frame;
        consumer_(buf);
    }

    std::mutex mutex_;  // guards the settings, the thread and the stop flag
    // Notified by Disable, so that a stop does not have to wait out the rest of a frame period or
    // idle poll.
    std::condition_variable wake_;
    bool hdr_ = false;
    bool stop_ = false;
    std::thread thread_;
    std::unique_ptr<StatsRow> row_;  // made before the thread starts, gone after it ends
    std::atomic<bool> mirror_{false};
    std::atomic<bool> flip_{false};
    std::atomic<MI_U32> frames_{0};  // frame numbers count on across enables
    std::mutex consumerMutex_;       // held while a picture is delivered
    SensorConsumer consumer_;
};

// The argument is ignored because there is one pad; callers check the number first. The static
// initialiser runs once even with several threads calling, so the reset hook is registered a
// single time.
Pad &PadOf(MI_U32 /*pad*/) {
    // Never destroyed: the pad's thread may still run while the process exits.
    static Pad *pad = [] {
        Pad *made = new Pad();
        Soc::Get().AddResetHook([made] {
            made->Disable();
        });
        return made;
    }();
    return *pad;
}

MI_S32 CheckPad(MI_U32 pad) {
    return pad < kSensorPadCount ? MI_SUCCESS : SnrErr(MI_ERR_INVALID_DEVID);
}

// Answers from the control file alone, so it works whether or not the pad is enabled.
MI_S32 BridgeCommand(MI_U32 cmd, MI_U32 size, void *data, MI_SNR_CmdDir_e dir) {
    struct Shape {
        MI_U32 size;
        MI_SNR_CmdDir_e dir;
    };
    // Indexed by command number, so the rows must follow the numbering of the MI_SNR_BRIDGE_CMD_
    // constants used in the switch below. A new command needs a row here as well as a case.
    static const Shape kShapes[] = {
        {4, MI_SNR_CMD_DIR_TO_USER},
        {sizeof(MI_SNR_BridgeSignal_t), MI_SNR_CMD_DIR_TO_USER},
        {4, MI_SNR_CMD_DIR_TO_DRIVER},
        {1, MI_SNR_CMD_DIR_TO_USER},
    };
    if (cmd >= sizeof(kShapes) / sizeof(kShapes[0]))
        return SnrErr(MI_ERR_NOT_SUPPORT);
    if (data == nullptr)
        return SnrErr(MI_ERR_NULL_PTR);
    // The size must match exactly, not just be large enough. The memcpy calls below rely on this
    // for staying within the caller's data.
    if (size != kShapes[cmd].size || dir != kShapes[cmd].dir)
        return SnrErr(MI_ERR_ILLEGAL_PARAM);
    const HdmiSourceState source = HdmiSourceNow();
    switch (cmd) {
    case MI_SNR_BRIDGE_CMD_GET_LOCK: {
        // Values are copied with memcpy because data is a bare pointer whose alignment is not
        // known.
        const MI_U32 lock = source.connected ? MI_SNR_BRIDGE_LOCK_LOCKED : MI_SNR_BRIDGE_LOCK_NONE;
        memcpy(data, &lock, sizeof(lock));
        break;
    }
    case MI_SNR_BRIDGE_CMD_GET_SIGNAL: {
        // Without a source the signal is reported as all zeros, whatever the control file says
        // about audio.
        MI_SNR_BridgeSignal_t signal{};
        if (source.connected) {
            signal.u32Format = source.signalFormat;
            signal.u8Channels = source.audioChannels;
            signal.u8BitWidth = source.audioBits;
            signal.u32SampleRate = source.audioRate;
        }
        memcpy(data, &signal, sizeof(signal));
        break;
    }
    case MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT: {
        // The bridge hands its audio to the SoC over I2S only.
        MI_U32 format = 0;
        memcpy(&format, data, sizeof(format));
        // Format 0 is accepted without effect, as nothing is stored; any other value is refused.
        if (format != 0)
            return SnrErr(MI_ERR_NOT_SUPPORT);
        break;
    }
    case MI_SNR_BRIDGE_CMD_GET_HDCP: {
        // A code left in the control file is not reported while the source is unplugged.
        const MI_U8 hdcp = source.connected ? source.hdcp : 0;
        memcpy(data, &hdcp, sizeof(hdcp));
        break;
    }
    default:
        break;
    }
    return MI_SUCCESS;
}

}  // namespace

// A pad number out of range is ignored without a report, since there is no return value to carry
// one.
void SensorSetConsumer(MI_U32 pad, SensorConsumer consumer) {
    if (CheckPad(pad) == MI_SUCCESS)
        PadOf(pad).SetConsumer(std::move(consumer));
}

}  // namespace misim

using misim::CheckPad;
using misim::PadOf;
using misim::SnrErr;

extern "C" {

MI_S32 MiSnrSetPlaneMode(MI_U32 u32Pad, MI_BOOL bEnableHdr) {
    MI_S32 rc = CheckPad(u32Pad);
    // Comparing with MI_FALSE makes any other value count as true. The same holds for the flags of
    // MiSnrSetOrientation.
    return rc != MI_SUCCESS ? rc : PadOf(u32Pad).SetPlaneMode(bEnableHdr != MI_FALSE);
}

MI_S32 MiSnrGetResCount(MI_U32 u32Pad, MI_U32 *pu32ResCount) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    if (pu32ResCount == nullptr)
        return SnrErr(MI_ERR_NULL_PTR);
    *pu32ResCount = misim::kResolutionCount;
    return MI_SUCCESS;
}

MI_S32 MiSnrGetRes(MI_U32 u32Pad, MI_U32 u32ResIdx, MI_SNR_Res_t *pstRes) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    if (pstRes == nullptr)
        return SnrErr(MI_ERR_NULL_PTR);
    // Valid indices run from 0 to kResolutionCount - 1, thus 0 to 3 with the present table.
    if (u32ResIdx >= misim::kResolutionCount)
        return SnrErr(MI_ERR_ILLEGAL_PARAM);
    const misim::ResolutionOffer &offer = misim::kResolutions[u32ResIdx];
    *pstRes = MI_SNR_Res_t{};
    // Crop and output size are the same, so an entry describes no scaling.
    pstRes->stCropRect = MI_SYS_WindowRect_t{0, 0, offer.width, offer.height};
    pstRes->stOutputSize = MI_SYS_WindowSize_t{offer.width, offer.height};
    pstRes->u32MaxFps = offer.maxFps;
    pstRes->u32MinFps = offer.minFps;
    // The first entry reads "1920x1080@60fps". snprintf cuts the text to the field and always ends
    // it with a NUL.
    snprintf(pstRes->strResDesc, sizeof(pstRes->strResDesc), "%ux%u@%ufps", offer.width, offer.height,
             offer.maxFps);
    return MI_SUCCESS;
}

// The bridge passes the source through at its own size whichever entry is
// chosen; the index is only checked.
MI_S32 MiSnrSetRes(MI_U32 u32Pad, MI_U8 u8ResIdx) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    return u8ResIdx < misim::kResolutionCount ? MI_SUCCESS : SnrErr(MI_ERR_ILLEGAL_PARAM);
}

MI_S32 MiSnrEnable(MI_U32 u32Pad) {
    MI_S32 rc = CheckPad(u32Pad);
    return rc != MI_SUCCESS ? rc : PadOf(u32Pad).Enable();
}

MI_S32 MiSnrDisable(MI_U32 u32Pad) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    // Returns after the pad's thread has ended, so no further picture reaches the consumer from
    // that run. Disabling a pad that is not running succeeds as well.
    PadOf(u32Pad).Disable();
    return MI_SUCCESS;
}

MI_S32 MiSnrGetPadInfo(MI_U32 u32Pad, MI_SNR_PadInfo_t *pstPadInfo) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    if (pstPadInfo == nullptr)
        return SnrErr(MI_ERR_NULL_PTR);
    return PadOf(u32Pad).PadInfo(pstPadInfo);
}

MI_S32 MiSnrGetPlaneInfo(MI_U32 u32Pad, MI_U32 u32PlaneId, MI_SNR_PlaneInfo_t *pstPlaneInfo) {
    MI_S32 rc = CheckPad(u32Pad);
    if (rc != MI_SUCCESS)
        return rc;
    if (pstPlaneInfo == nullptr)
        return SnrErr(MI_ERR_NULL_PTR);
    if (u32PlaneId != 0)
        return SnrErr(MI_ERR_INVALID_CHNID);
    // Looked up afresh on each call, so an application can poll here to notice a new source size.
    // Neither MiSnrSetRes nor MiSnrEnable influences the result.
    const misim::HdmiSourceState source = misim::HdmiSourceNow();
    *pstPlaneInfo = MI_SNR_PlaneInfo_t{};
    pstPlaneInfo->u32PlaneId = 0;
    snprintf(pstPlaneInfo->strSensorName, sizeof(pstPlaneInfo->strSensorName), "%s", "hdmi_bridge");
    // Without a source the rectangle stays zero, and a connected source without a picture size
    // gives zeros too, so the lock command is what tells the two apart.
    if (source.connected)
        pstPlaneInfo->stCapRect = MI_SYS_WindowRect_t{0, 0, source.width, source.height};
    pstPlaneInfo->eBayerId = MI_SYS_BAYER_ID_NONE;
    pstPlaneInfo->ePrecision = MI_SYS_DATA_PRECISION_8BPP;
    pstPlaneInfo->ePixel = misim::kSensorPixelFormat;
    return MI_SUCCESS;
}

MI_S32 MiSnrSetOrientation(MI_U32 u32Pad, MI_BOOL bMirror, MI_BOOL bFlip) {
    MI_S32 rc = CheckPad(u32Pad);
    return rc != MI_SUCCESS ? rc : PadOf(u32Pad).SetOrientation(bMirror != MI_FALSE, bFlip != MI_FALSE);
}

MI_S32 MiSnrDriverCommand(MI_U32 u32Pad, MI_U32 u32CmdId, MI_U32 u32DataSize, void *pData, MI_SNR_CmdDir_e eDir) {
    MI_S32 rc = CheckPad(u32Pad);
    return rc != MI_SUCCESS ? rc : misim::BridgeCommand(u32CmdId, u32DataSize, pData, eDir);
}

}  // extern "C"
