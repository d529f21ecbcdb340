// AI of the simulated SoC: audio devices whose enabled channels capture PCM in
// real time, one frame of u32PtNumPerFrm samples at a time, into the channel's
// output queue (depth from MiSysSetOutputDepth; the device's buffered frames
// until then), where MI_AI_GetFrame takes them.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "mi.h"
#include "sim/audio/audio_source.h"
#include "sim/core/error.h"
#include "sim/front/hdmi_source.h"
#include "sim/core/raw_enum.h"
#include "sim/core/soc.h"

using misim::Err;
using misim::PortKey;
using misim::Soc;

namespace {

// Validates each MI_AI call, then keeps per-device state in one table and runs one capture thread
// per enabled channel. A device takes its attributes first, then Enable, then EnableChn, which
// builds the channel and starts its thread. That thread fills a buffer each frame period and
// publishes it under the channel's key; GetFrame takes it from the queue and holds a reference
// until ReleaseFrame. Calls reach a channel through a shared pointer, so one that is disabled
// meanwhile lives until the last call lets go. The table lock guards the devices, and each channel
// has its own lock.
constexpr MI_U32 kAiDevices = 4;
constexpr MI_U32 kAiChannels = 16;
constexpr MI_U32 kMaxBufferedFrames = 32;

constexpr MI_S32 AiErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_AI, num);
}

// Both the queue lookup and Publish use this key, so they must agree for captured frames to reach
// GetFrame.
PortKey ChannelKey(MI_U32 dev, MI_U32 chn) {
    PortKey key;
    key.mod = MI_MODULE_ID_AI;
    key.dev = dev;
    key.chn = chn;
    return key;
}

// Bounds what the channel later computes with: a nonzero rate to divide by, and a frame of at most
// one second, such as 48000 samples at 48000 Hz. u32FrmNum may be 0; the channel then uses a depth
// of 1.
MI_S32 CheckAttr(const MI_AUDIO_Attr_t &a) {
    const MI_S32 width = misim::RawEnum(a.eBitwidth);
    const bool ok = a.u32SampleRate >= 8000 && a.u32SampleRate <= 192000 &&
                    (width == MI_AUDIO_BIT_WIDTH_16 || width == MI_AUDIO_BIT_WIDTH_24) &&
                    (a.s32SoundMode == MI_AUDIO_SOUND_MODE_MONO ||
                     a.s32SoundMode == MI_AUDIO_SOUND_MODE_STEREO) &&
                    a.s32WorkMode >= MI_AUDIO_MODE_I2S_MASTER && a.s32WorkMode <= MI_AUDIO_MODE_TDM_MASTER &&
                    a.u32PtNumPerFrm > 0 && a.u32PtNumPerFrm <= a.u32SampleRate &&
                    a.u32FrmNum <= kMaxBufferedFrames && a.u32ChnCnt >= 1 && a.u32ChnCnt <= kAiChannels;
    return ok ? MI_SUCCESS : AiErr(MI_ERR_ILLEGAL_PARAM);
}

// One capturing channel: its thread puts out a frame every frame period.
class AiChannel {
public:
    AiChannel(MI_U32 dev, MI_U32 chn, const MI_AUDIO_Attr_t &attr)
        : key_(ChannelKey(dev, chn)), attr_(attr), queue_(Soc::Get().Queue(key_)) {
        format_.rate = attr.u32SampleRate;
        // CheckAttr has let only 16 and 24 bits through, so anything but 16 means 3 packed bytes
        // per sample.
        format_.bytesPerSample = attr.eBitwidth == MI_AUDIO_BIT_WIDTH_16 ? 2 : 3;
        format_.channels = attr.s32SoundMode == MI_AUDIO_SOUND_MODE_STEREO ? 2 : 1;
        const MI_U32 depth = attr.u32FrmNum > 0 ? attr.u32FrmNum : 1;
        // The queue is found by key and may still hold frames of an earlier channel with the same
        // numbers.
        queue_->Clear();
        queue_->SetDepth(depth, depth);
        // Started last, because Run reads format_ without the lock and publishes to the queue
        // prepared above.
        thread_ = std::thread(&AiChannel::Run, this);
    }
    ~AiChannel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock so that Run can't miss the wake-up between testing the flag and
            // going to sleep.
            stopping_ = true;
        }
        wake_.notify_all();
        // Waits for a frame in progress to be finished. Clearing the queue comes after it, or that
        // last frame could be left behind.
        thread_.join();
        queue_->Clear();
    }

    // Run copies the gain once per frame, so a change applies from the next frame it starts, never
    // in the middle of one.
    void SetGain(int db) {
        std::lock_guard<std::mutex> lock(mutex_);
        gainDb_ = db;
    }

    MI_S32 GetFrame(MI_AUDIO_Frame_t *frame, MI_S32 timeoutMs) {
        misim::BufferRef buf;
        // Waits without mutex_, which leaves Run, SetGain and ReleaseFrame free to go on. On a
        // timeout the caller's frame is left untouched.
        if (!queue_->Take(&buf, timeoutMs))
            return AiErr(MI_ERR_BUF_EMPTY);
        *frame = MI_AUDIO_Frame_t{};
        frame->eBitwidth = attr_.eBitwidth;
        frame->s32SoundMode = attr_.s32SoundMode;
        // The cast only suits the field's type: the buffer is shared read-only, so the application
        // must not write through this pointer.
        frame->pVirAddr = const_cast<MI_U8 *>(buf->Data());
        frame->u32Len = buf->info.stRawData.u32ContentSize;
        frame->u64TimeStamp = buf->info.u64Pts;
        frame->u32Seq = buf->info.u32Seq;
        std::lock_guard<std::mutex> lock(mutex_);
        // This reference keeps pVirAddr valid until ReleaseFrame or the end of the channel,
        // whichever comes first.
        held_[buf->info.u32Seq] = buf;
        return MI_SUCCESS;
    }

    MI_S32 ReleaseFrame(const MI_AUDIO_Frame_t &frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = held_.find(frame.u32Seq);
            // Sequence number and address must both match a held frame. A second release finds no
            // entry and is refused, so the queue is told once per frame taken.
            if (it == held_.end() || it->second->Data() != frame.pVirAddr)
                return AiErr(MI_ERR_ILLEGAL_PARAM);
            held_.erase(it);
        }
        queue_->Release();
        return MI_SUCCESS;
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "mi_ai");
        misim::AudioSource source(format_);
        // For example, 1024 samples of 16-bit stereo make 1024 * 2 * 2 = 4096 bytes.
        const MI_U32 bytes = attr_.u32PtNumPerFrm * format_.bytesPerSample * format_.channels;
        // Every due time counts from this start, so rounding doesn't add up: 1024 samples at 48000
        // Hz fall due at 21333, 42666 and 64000 microseconds.
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        for (MI_U64 n = 1;; ++n) {
            // A frame is there once its last sample has been captured.
            const auto due = start + std::chrono::microseconds(n * attr_.u32PtNumPerFrm * 1000000ull /
                                                               attr_.u32SampleRate);
            // The wait lets go of the lock. True means stop; a timeout means the frame is due. If
            // the thread has fallen behind, due is already past and the missed frames follow at
            // once.
            if (wake_.wait_until(lock, due, [this] { return stopping_; }))
                return;
            const int gain = gainDb_;
            // Filling and publishing run unlocked, so SetGain and the frame calls don't wait for
            // them.
            lock.unlock();
            std::shared_ptr<misim::Buffer> buf = misim::Buffer::Raw(bytes);
            // Without memory this frame is skipped, but n still advances, so the reader sees a gap
            // in the sequence numbers.
            if (buf) {
                source.Fill(buf->Data(), bytes, misim::HdmiSourceNow().connected, gain);
                buf->info.stRawData.u32ContentSize = bytes;
                // Stamped as the capture hardware stamps it: when its last sample
                // came, however late this thread woke up.
                const auto late = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - due);
                // If the clock is read 500 microseconds after due, 500 is subtracted.
                buf->info.u64Pts = Soc::Get().Clock().Now() - MI_U64(late.count());
                // Counts from 0 for each new channel and is also the key in held_.
                buf->info.u32Seq = static_cast<MI_U32>(n - 1);
                Soc::Get().Publish(key_, buf);
            }
            lock.lock();
        }
    }

    const PortKey key_;
    const MI_AUDIO_Attr_t attr_;
    // Written only in the constructor, before the thread starts, hence readable without the lock.
    misim::PcmFormat format_;
    const std::shared_ptr<misim::PortQueue> queue_;
    std::mutex mutex_;  // everything below
    std::condition_variable wake_;
    bool stopping_ = false;
    int gainDb_ = 0;
    // Frames lent to the application, by sequence number.
    std::map<MI_U32, misim::BufferRef> held_;
    std::thread thread_;
};

// Channels exist only while enabled is true. Disabling keeps attr and attrSet, so the device can
// be enabled again without setting them anew; a reset forgets them.
struct AiDevice {
    bool attrSet = false;
    bool enabled = false;
    MI_AUDIO_Attr_t attr{};
    std::map<MI_U32, std::shared_ptr<AiChannel>> channels;
};

// Looking up a device creates its entry, so callers must have checked the device number first.
class AiTable {
public:
    MI_S32 SetPubAttr(MI_U32 dev, const MI_AUDIO_Attr_t &attr) {
        std::lock_guard<std::mutex> lock(mutex_);
        AiDevice &d = devices_[dev];
        // Running channels work from their own copy of the attributes, so a change is refused
        // until the device is disabled.
        if (d.enabled)
            return AiErr(MI_ERR_NOT_PERM);
        d.attr = attr;
        d.attrSet = true;
        return MI_SUCCESS;
    }

    MI_S32 Enable(MI_U32 dev) {
        std::lock_guard<std::mutex> lock(mutex_);
        AiDevice &d = devices_[dev];
        if (!d.attrSet)
            return AiErr(MI_ERR_NOT_CONFIG);
        d.enabled = true;
        return MI_SUCCESS;
    }

    // Channels stop outside the table lock (their threads publish).
    MI_S32 Disable(MI_U32 dev) {
        std::map<MI_U32, std::shared_ptr<AiChannel>> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            AiDevice &d = devices_[dev];
            // Only the swap happens under the lock; the channels are destroyed when gone goes out
            // of scope, after the inner block.
            gone.swap(d.channels);
            d.enabled = false;
        }
        return MI_SUCCESS;
    }

    MI_S32 EnableChn(MI_U32 dev, MI_U32 chn) {
        std::lock_guard<std::mutex> lock(mutex_);
        AiDevice &d = devices_[dev];
        if (!d.enabled)
            return AiErr(MI_ERR_NOT_PERM);
        // With u32ChnCnt 2, only channels 0 and 1 can be enabled.
        if (chn >= d.attr.u32ChnCnt)
            return AiErr(MI_ERR_INVALID_CHNID);
        // Enabling a running channel again succeeds and leaves its gain, sequence numbers and held
        // frames alone.
        if (!d.channels.count(chn))
            d.channels[chn] = std::make_shared<AiChannel>(dev, chn, d.attr);
        return MI_SUCCESS;
    }

    MI_S32 DisableChn(MI_U32 dev, MI_U32 chn) {
        // Declared before the lock, so it is destroyed after the unlock: joining the thread then
        // doesn't block the table.
        std::shared_ptr<AiChannel> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        AiDevice &d = devices_[dev];
        auto it = d.channels.find(chn);
        if (it != d.channels.end()) {
            gone = it->second;
            d.channels.erase(it);
        }
        return MI_SUCCESS;
    }

    // The returned reference keeps the channel alive after the lock is gone, even if it is
    // disabled during a blocking GetFrame.
    std::shared_ptr<AiChannel> Find(MI_U32 dev, MI_U32 chn) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = devices_[dev].channels.find(chn);
        return it == devices_[dev].channels.end() ? nullptr : it->second;
    }

    void Reset() {
        // Must stay above the lock, as in DisableChn, so that the threads are joined after the
        // unlock.
        std::map<MI_U32, AiDevice> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(devices_);
    }

private:
    std::mutex mutex_;
    std::map<MI_U32, AiDevice> devices_;
};

AiTable &Table() {
    // Built on first use, so it doesn't depend on the initialization order of other globals.
    static AiTable table;
    return table;
}

// The constant exists only so that its initializer registers the hook at program start.
const bool kResetHookAdded = [] {
    Soc::Get().AddResetHook([] { Table().Reset(); });
    return true;
}();

MI_S32 CheckDev(MI_U32 dev) {
    if (!Soc::Get().Ready())
        return AiErr(MI_ERR_SYS_NOTREADY);
    return dev < kAiDevices ? MI_SUCCESS : AiErr(MI_ERR_INVALID_DEVID);
}

// Checks the fixed limit only. Channel 5 of a two-channel device passes here; EnableChn refuses
// it, and the frame calls find no such channel.
MI_S32 CheckChn(MI_U32 dev, MI_U32 chn) {
    MI_S32 rc = CheckDev(dev);
    if (rc != MI_SUCCESS)
        return rc;
    return chn < kAiChannels ? MI_SUCCESS : AiErr(MI_ERR_INVALID_CHNID);
}

// The channel that a frame call names, after the checks that every such call
// makes; null with *rc saying why when there is none.
std::shared_ptr<AiChannel> FrameChannel(MI_U32 dev, MI_U32 chn, const MI_AUDIO_Frame_t *frame, MI_S32 *rc) {
    *rc = CheckChn(dev, chn);
    if (*rc != MI_SUCCESS)
        return nullptr;
    if (!frame) {
        *rc = AiErr(MI_ERR_NULL_PTR);
        return nullptr;
    }
    std::shared_ptr<AiChannel> channel = Table().Find(dev, chn);
    *rc = channel ? MI_SUCCESS : AiErr(MI_ERR_UNEXIST);
    return channel;
}

}  // namespace

extern "C" {

MI_S32 MI_AI_SetPubAttr(MI_U32 u32Dev, const MI_AUDIO_Attr_t *pstAttr) {
    MI_S32 rc = CheckDev(u32Dev);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstAttr)
        return AiErr(MI_ERR_NULL_PTR);
    rc = CheckAttr(*pstAttr);
    return rc != MI_SUCCESS ? rc : Table().SetPubAttr(u32Dev, *pstAttr);
}

MI_S32 MI_AI_Enable(MI_U32 u32Dev) {
    MI_S32 rc = CheckDev(u32Dev);
    return rc != MI_SUCCESS ? rc : Table().Enable(u32Dev);
}

MI_S32 MI_AI_Disable(MI_U32 u32Dev) {
    MI_S32 rc = CheckDev(u32Dev);
    return rc != MI_SUCCESS ? rc : Table().Disable(u32Dev);
}

MI_S32 MI_AI_EnableChn(MI_U32 u32Dev, MI_U32 u32Chn) {
    MI_S32 rc = CheckChn(u32Dev, u32Chn);
    return rc != MI_SUCCESS ? rc : Table().EnableChn(u32Dev, u32Chn);
}

MI_S32 MI_AI_DisableChn(MI_U32 u32Dev, MI_U32 u32Chn) {
    MI_S32 rc = CheckChn(u32Dev, u32Chn);
    return rc != MI_SUCCESS ? rc : Table().DisableChn(u32Dev, u32Chn);
}

MI_S32 MI_AI_SetChnParam(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AI_ChnParam_t *pstParam) {
    MI_S32 rc = CheckChn(u32Dev, u32Chn);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstParam)
        return AiErr(MI_ERR_NULL_PTR);
    const MI_AI_ChnGain_t &gain = pstParam->stChnGain;
    // The range, in dB, is checked only when the gain is switched on; otherwise the value is
    // ignored and 0 dB applies.
    if (gain.bEnableGainSet && (gain.s16RearGain < -60 || gain.s16RearGain > 30))
        return AiErr(MI_ERR_ILLEGAL_PARAM);
    // The gain lives in the channel, so it can be set only after EnableChn and starts at 0 dB
    // again when the channel is re-enabled.
    std::shared_ptr<AiChannel> channel = Table().Find(u32Dev, u32Chn);
    if (!channel)
        return AiErr(MI_ERR_UNEXIST);
    channel->SetGain(gain.bEnableGainSet ? gain.s16RearGain : 0);
    return MI_SUCCESS;
}

MI_S32 MI_AI_GetFrame(MI_U32 u32Dev, MI_U32 u32Chn, MI_AUDIO_Frame_t *pstFrame,
                      MI_AUDIO_AecFrame_t *pstAecFrame, MI_S32 s32TimeoutMs) {
    MI_S32 rc = MI_SUCCESS;
    std::shared_ptr<AiChannel> channel = FrameChannel(u32Dev, u32Chn, pstFrame, &rc);
    if (!channel)
        return rc;
    rc = channel->GetFrame(pstFrame, s32TimeoutMs);
    if (rc == MI_SUCCESS && pstAecFrame)
        *pstAecFrame = MI_AUDIO_AecFrame_t{};  // no echo reference on this board
    return rc;
}

MI_S32 MI_AI_ReleaseFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame,
                          const MI_AUDIO_AecFrame_t *) {
    MI_S32 rc = MI_SUCCESS;
    std::shared_ptr<AiChannel> channel = FrameChannel(u32Dev, u32Chn, pstFrame, &rc);
    // After the channel is disabled this reports MI_ERR_UNEXIST; its held frames went with it.
    return channel ? channel->ReleaseFrame(*pstFrame) : rc;
}

}  // extern "C"
