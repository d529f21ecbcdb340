// VPE of the simulated SoC: processing channels whose input (VPE, 0, channel, 0)
// takes pictures from a bind, and whose enabled output ports (VPE, 0, channel,
// port) each publish the picture cropped, turned, scaled and converted to the
// port's mode. Work runs on the channel's own thread, as the hardware runs
// beside the capture.
//
// Order of the picture operations: the channel crop (on the input), the
// channel rotation, then per port its crop (on the turned picture) and its
// scaling to the port's size and pixel format.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/core/raw_enum.h"
#include "sim/front/scaler.h"
#include "sim/core/soc.h"
#include "sim/core/stage_input.h"

namespace misim {

namespace {

constexpr MI_U32 kVpeChannels = 4;
constexpr MI_U32 kVpePorts = 4;
constexpr MI_U16 kVpeMaxSize = 4096;
// Pictures that may wait for a busy channel; later ones push the oldest out.
constexpr size_t kVpeInputDepth = 2;

constexpr MI_S32 VpeErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_VPE, num);
}

// A rectangle with zero width or height counts as no crop, so a zero-initialised one leaves the
// whole picture and setting one removes an earlier crop.
bool HasSize(const MI_SYS_WindowRect_t &rect) {
    return rect.u16Width != 0 && rect.u16Height != 0;
}

// The scaler exists exactly while the port is enabled, and Process uses it without a null check,
// so the two must change together under the lock. The sequence number survives disabling and
// enabling; it starts again at 0 only with a new channel.
struct VpePort {
    MI_VPE_PortMode_t mode{};
    MI_SYS_WindowRect_t crop{};
    bool enabled = false;
    MI_U32 seq = 0;
    std::unique_ptr<Scaler> scaler;
};

// Settings may change while the channel runs; Process reads them afresh under the lock, so a
// change applies from the next picture it handles.
struct VpeChannel {
    MI_U32 rotation = MI_SYS_ROTATE_NONE;
    MI_SYS_WindowRect_t crop{};
    bool started = false;
    std::array<VpePort, kVpePorts> ports;
    Scaler rotateScaler;  // brings the input to NV12 for turning
    std::shared_ptr<StageInput> input;
};

// Control calls change the channel table under one mutex, mostly through WithChannel and WithPort.
// Pictures come in through each channel's StageInput, whose callback is Process.
class Vpe {
public:
    static Vpe &Get() {
        // The instance is never deleted, so the pointer held by the reset hook stays valid. The
        // static initialiser runs once even with concurrent first calls, so the hook is added
        // once.
        static Vpe *vpe = [] {
            Vpe *made = new Vpe();
            Soc::Get().AddResetHook([made] { made->Reset(); });
            return made;
        }();
        return *vpe;
    }

    MI_S32 Create(MI_U32 chn, const MI_VPE_ChannelAttr_t *attr) {
        if (chn >= kVpeChannels)
            return VpeErr(MI_ERR_INVALID_CHNID);
        if (attr == nullptr)
            return VpeErr(MI_ERR_NULL_PTR);
        if (attr->u16MaxW == 0 || attr->u16MaxH == 0 || attr->u16MaxW > kVpeMaxSize || attr->u16MaxH > kVpeMaxSize ||
            !ScalerSupports(RawEnum(attr->ePixFmt)))
            return VpeErr(MI_ERR_ILLEGAL_PARAM);
        // This second reference keeps the input alive for the attach below, which runs after the
        // lock is released, even if another thread destroys the channel in between.
        std::shared_ptr<StageInput> input;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (channels_[chn])
                return VpeErr(MI_ERR_EXIST);
            std::unique_ptr<VpeChannel> channel(new VpeChannel());
            // Each port starts with the channel's maximum size and its format, so it can be
            // enabled without a mode being set first.
            for (VpePort &port : channel->ports)
                port.mode = MI_VPE_PortMode_t{attr->u16MaxW, attr->u16MaxH, attr->ePixFmt, MI_SYS_COMPRESS_MODE_NONE};
            // The callback holds the channel number, not a pointer: a picture that arrives late
            // looks the channel up again under the lock and is dropped if it is gone.
            channel->input = std::make_shared<StageInput>(
                "vpe_chn" + std::to_string(chn), kVpeInputDepth,
                [this, chn](const BufferRef &buf, const BindRecord &) { Process(chn, buf); });
            input = channel->input;
            channels_[chn] = std::move(channel);
        }
        // The channel is already in the table here, so a picture delivered at once finds it,
        // though it is dropped until the channel is started.
        const MI_S32 rc = Soc::Get().AttachSink(InputKey(chn), input);
        if (rc != MI_SUCCESS) {
            // Without this the number would stay taken, and a later Create would answer
            // MI_ERR_EXIST for a channel that gets no input.
            Destroy(chn);
            return rc;
        }
        return MI_SUCCESS;
    }

    // Takes the channel out of the table first, so that new calls no longer find it, then cuts off
    // its supply and stops its input. The channel object is freed on return, after the stop.
    MI_S32 Destroy(MI_U32 chn) {
        if (chn >= kVpeChannels)
            return VpeErr(MI_ERR_INVALID_CHNID);
        std::unique_ptr<VpeChannel> channel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!channels_[chn])
                return VpeErr(MI_ERR_UNEXIST);
            channel = std::move(channels_[chn]);
        }
        Soc::Get().DetachSink(InputKey(chn));
        // mutex_ must not be held here: Process takes it, so waiting for a running Process with
        // the lock held would never end.
        channel->input->Stop();
        return MI_SUCCESS;
    }

    // Runs fn on an existing channel under the lock.
    template <typename Fn>
    MI_S32 WithChannel(MI_U32 chn, Fn fn) {
        if (chn >= kVpeChannels)
            return VpeErr(MI_ERR_INVALID_CHNID);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!channels_[chn])
            return VpeErr(MI_ERR_UNEXIST);
        // fn runs with mutex_ held, which is not recursive, so it must not call a method that
        // locks it again. Its result becomes the caller's.
        return fn(*channels_[chn]);
    }

    // The port number is checked before the channel, so a bad port on a channel that does not
    // exist gives MI_ERR_INVALID_CHNID, not MI_ERR_UNEXIST.
    template <typename Fn>
    MI_S32 WithPort(MI_U32 chn, MI_U32 port, Fn fn) {
        if (port >= kVpePorts)
            return VpeErr(MI_ERR_INVALID_CHNID);
        return WithChannel(chn, [&](VpeChannel &c) { return fn(c.ports[port]); });
    }

private:
    Vpe() = default;

    static PortKey InputKey(MI_U32 chn) { return PortKey{MI_MODULE_ID_VPE, 0, chn, 0}; }

    void Reset() {
        // Destroy locks for itself, so no lock is taken here. Its MI_ERR_UNEXIST for unused
        // numbers is ignored.
        for (MI_U32 chn = 0; chn < kVpeChannels; ++chn)
            Destroy(chn);
    }

    // Builds the outputs of all enabled ports under the lock, collects them, and publishes them
    // once the lock is released. Input that is not a frame, or that reaches a stopped channel, is
    // dropped.
    void Process(MI_U32 chn, const BufferRef &in) {
        if (!in || in->info.eBufType != MI_SYS_BUFDATA_FRAME)
            return;
        std::vector<std::pair<PortKey, BufferRef>> out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            VpeChannel *c = channels_[chn].get();
            if (c == nullptr || !c->started)
                return;
            const MI_SYS_FrameData_t *src = &in->info.stFrameData;
            // src and base together name the area the ports work on: at first the input and its
            // channel crop, after a rotation the turned picture in full.
            MI_SYS_WindowRect_t base = HasSize(c->crop) ? c->crop : MI_SYS_WindowRect_t{0, 0, src->u16Width,
                                                                                       src->u16Height};
            std::shared_ptr<Buffer> turned;
            if (c->rotation != MI_SYS_ROTATE_NONE) {
                // NV12 has one chroma sample pair for 2x2 pixels, so both sides are rounded down
                // to even: a 1281x721 crop is turned as 1280x720. A failure in this block loses
                // the picture for all ports.
                std::shared_ptr<Buffer> flat = Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                                                             static_cast<MI_U16>(base.u16Width & ~1u),
                                                             static_cast<MI_U16>(base.u16Height & ~1u));
                if (!flat || !c->rotateScaler.Convert(*src, base, flat->info.stFrameData))
                    return;
                turned = RotateNv12(flat->info.stFrameData, c->rotation);
                if (!turned)
                    return;
                src = &turned->info.stFrameData;
                // The channel crop is already applied, so base restarts at 0,0 with the turned
                // size; a quarter turn of 1920x1080 gives 1080x1920.
                base = MI_SYS_WindowRect_t{0, 0, src->u16Width, src->u16Height};
            }
            for (MI_U32 p = 0; p < kVpePorts; ++p) {
                VpePort &port = c->ports[p];
                if (!port.enabled)
                    continue;
                // A port crop is relative to base. Without rotation, a channel crop at 100,50 and
                // a port crop of 640x360 at 20,10 read 640x360 at 120,60 of the input.
                MI_SYS_WindowRect_t window = base;
                if (HasSize(port.crop)) {
                    window.u16X = static_cast<MI_U16>(base.u16X + port.crop.u16X);
                    window.u16Y = static_cast<MI_U16>(base.u16Y + port.crop.u16Y);
                    window.u16Width = port.crop.u16Width;
                    window.u16Height = port.crop.u16Height;
                }
                std::shared_ptr<Buffer> buf = Buffer::Frame(port.mode.ePixelFormat, port.mode.u16Width,
                                                            port.mode.u16Height);
                // A failure skips this port only. Its sequence number is not used up, so the
                // published pictures stay numbered without a gap.
                if (!buf || !port.scaler->Convert(*src, window, buf->info.stFrameData))
                    continue;
                buf->info.u64Pts = in->info.u64Pts;
                buf->info.u32Seq = port.seq++;
                out.emplace_back(PortKey{MI_MODULE_ID_VPE, 0, chn, p}, std::move(buf));
            }
        }
        // With mutex_ released, receivers may call back into the VPE, and control calls need not
        // wait for them.
        for (const auto &item : out)
            Soc::Get().Publish(item.first, item.second);
    }

    std::mutex mutex_;  // guards channels_ and everything in them but the input's queue
    std::array<std::unique_ptr<VpeChannel>, kVpeChannels> channels_;
};

}  // namespace

}  // namespace misim

using misim::Vpe;
using misim::VpeChannel;
using misim::VpeErr;
using misim::VpePort;

extern "C" {

MI_S32 MiVpeCreateChannel(MI_U32 u32Chn, const MI_VPE_ChannelAttr_t *pstAttr) {
    return Vpe::Get().Create(u32Chn, pstAttr);
}

MI_S32 MiVpeSetChannelParam(MI_U32 u32Chn, const MI_VPE_ChannelParam_t *pstParam) {
    if (pstParam == nullptr)
        return VpeErr(MI_ERR_NULL_PTR);
    // Noise reduction and HDR leave the simulated picture as it is.
    return Vpe::Get().WithChannel(u32Chn, [](VpeChannel &) { return MI_SUCCESS; });
}

MI_S32 MiVpeSetChannelRotation(MI_U32 u32Chn, MI_SYS_Rotate_e eRotation) {
    const MI_S32 rotation = misim::RawEnum(eRotation);
    if (rotation < MI_SYS_ROTATE_NONE || rotation > MI_SYS_ROTATE_270)
        return VpeErr(MI_ERR_ILLEGAL_PARAM);
    // The rotation is kept even while the channel is stopped; ports keep their own crop, which
    // from then on applies to the newly turned picture.
    return Vpe::Get().WithChannel(u32Chn, [&](VpeChannel &c) {
        c.rotation = static_cast<MI_U32>(rotation);
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeSetChannelCrop(MI_U32 u32Chn, const MI_SYS_WindowRect_t *pstCrop) {
    if (pstCrop == nullptr)
        return VpeErr(MI_ERR_NULL_PTR);
    return Vpe::Get().WithChannel(u32Chn, [&](VpeChannel &c) {
        c.crop = *pstCrop;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeStartChannel(MI_U32 u32Chn) {
    return Vpe::Get().WithChannel(u32Chn, [](VpeChannel &c) {
        c.started = true;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeStopChannel(MI_U32 u32Chn) {
    return Vpe::Get().WithChannel(u32Chn, [](VpeChannel &c) {
        c.started = false;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeDestroyChannel(MI_U32 u32Chn) {
    return Vpe::Get().Destroy(u32Chn);
}

MI_S32 MiVpeSetPortCrop(MI_U32 u32Chn, MI_U32 u32Port, const MI_SYS_WindowRect_t *pstCrop) {
    if (pstCrop == nullptr)
        return VpeErr(MI_ERR_NULL_PTR);
    return Vpe::Get().WithPort(u32Chn, u32Port, [&](VpePort &p) {
        p.crop = *pstCrop;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeGetPortMode(MI_U32 u32Chn, MI_U32 u32Port, MI_VPE_PortMode_t *pstMode) {
    if (pstMode == nullptr)
        return VpeErr(MI_ERR_NULL_PTR);
    // Before any mode is set, this returns the one Create derived from the channel's attributes.
    return Vpe::Get().WithPort(u32Chn, u32Port, [&](VpePort &p) {
        *pstMode = p.mode;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeSetPortMode(MI_U32 u32Chn, MI_U32 u32Port, const MI_VPE_PortMode_t *pstMode) {
    if (pstMode == nullptr)
        return VpeErr(MI_ERR_NULL_PTR);
    if (pstMode->u16Width == 0 || pstMode->u16Height == 0 || pstMode->u16Width > misim::kVpeMaxSize ||
        pstMode->u16Height > misim::kVpeMaxSize || !misim::ScalerSupports(misim::RawEnum(pstMode->ePixelFormat)))
        return VpeErr(MI_ERR_ILLEGAL_PARAM);
    if (misim::RawEnum(pstMode->eCompressMode) != MI_SYS_COMPRESS_MODE_NONE)
        return VpeErr(MI_ERR_NOT_SUPPORT);
    return Vpe::Get().WithPort(u32Chn, u32Port, [&](VpePort &p) {
        // The mode is fixed while the port is enabled, so its output size and format cannot change
        // between pictures; disable the port to change it.
        if (p.enabled)
            return VpeErr(MI_ERR_NOT_PERM);
        p.mode = *pstMode;
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeEnablePort(MI_U32 u32Chn, MI_U32 u32Port) {
    return Vpe::Get().WithPort(u32Chn, u32Port, [](VpePort &p) {
        // Enabling an enabled port succeeds and keeps its scaler.
        if (!p.enabled) {
            p.enabled = true;
            p.scaler.reset(new misim::Scaler());
        }
        return MI_SUCCESS;
    });
}

MI_S32 MiVpeDisablePort(MI_U32 u32Chn, MI_U32 u32Port) {
    return Vpe::Get().WithPort(u32Chn, u32Port, [](VpePort &p) {
        // Mode, crop and sequence number stay for the next enable.
        p.enabled = false;
        p.scaler.reset();
        return MI_SUCCESS;
    });
}

}  // extern "C"
