// VIF of the simulated SoC: capture devices fed by sensor pad 0, each with four
// channels of two output ports. An enabled port takes every picture of the pad
// (or the share its frame rate asks for), cuts its capture window out of it,
// scales it to its output size and pixel format, and publishes it on output
// (VIF, device, channel, port), where device = channel / 4.
#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/front/hdmi_source.h"
#include "sim/core/raw_enum.h"
#include "sim/front/scaler.h"
#include "sim/front/sensor_pad.h"
#include "sim/core/soc.h"
#include "sim/front/stats.h"

namespace misim {

namespace {

constexpr MI_U32 kVifDevices = 4;
constexpr MI_U32 kVifChnPerDev = 4;
constexpr MI_U32 kVifChannels = kVifDevices * kVifChnPerDev;
constexpr MI_U32 kVifPortsPerChn = 2;

constexpr MI_S32 VifErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_VIF, num);
}

struct VifPort {
    bool configured = false;
    bool enabled = false;
    MI_VIF_PortAttr_t attr{};
    MI_U32 credit = 0;  // frame-rate share, in output frames
    MI_U32 seq = 0;
    std::unique_ptr<Scaler> scaler;
    std::unique_ptr<StatsRow> row;
};

// The device's interface, work and HDR modes change nothing in the simulated
// capture; they are checked, and the device must have them before it starts.
struct VifDevice {
    bool configured = false;
    bool enabled = false;
};

class Vif {
public:
    static Vif &Get() {
        // Never destroyed: the pad may deliver while the process exits.
        static Vif *vif = [] {
            Vif *made = new Vif();
            Soc::Get().AddResetHook([made] { made->Reset(); });
            return made;
        }();
        return *vif;
    }

    MI_S32 SetDevAttr(MI_U32 dev, const MI_VIF_DevAttr_t *attr) {
        if (dev >= kVifDevices)
            return VifErr(MI_ERR_INVALID_DEVID);
        if (attr == nullptr)
            return VifErr(MI_ERR_NULL_PTR);
        const MI_S32 intf = RawEnum(attr->eIntfMode);
        if (intf != MI_SYS_INTF_MODE_BT656 && intf != MI_SYS_INTF_MODE_BT1120_STANDARD && intf != MI_SYS_INTF_MODE_MIPI)
            return VifErr(MI_ERR_ILLEGAL_PARAM);
        if (attr->s32WorkMode < MI_VIF_WORK_MODE_1MULTIPLEX || attr->s32WorkMode > MI_VIF_WORK_MODE_4MULTIPLEX)
            return VifErr(MI_ERR_ILLEGAL_PARAM);
        std::lock_guard<std::mutex> lock(mutex_);
        if (devices_[dev].enabled)
            return VifErr(MI_ERR_NOT_PERM);
        devices_[dev].configured = true;
        return MI_SUCCESS;
    }

    MI_S32 EnableDev(MI_U32 dev) {
        if (dev >= kVifDevices)
            return VifErr(MI_ERR_INVALID_DEVID);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!devices_[dev].configured)
            return VifErr(MI_ERR_NOT_CONFIG);
        devices_[dev].enabled = true;
        return MI_SUCCESS;
    }

    MI_S32 DisableDev(MI_U32 dev) {
        if (dev >= kVifDevices)
            return VifErr(MI_ERR_INVALID_DEVID);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            devices_[dev].enabled = false;
            for (MI_U32 chn = dev * kVifChnPerDev; chn < (dev + 1) * kVifChnPerDev; ++chn) {
                for (VifPort &port : ports_[chn])
                    DisableLocked(&port);
            }
        }
        UpdateConsumer();
        return MI_SUCCESS;
    }

    MI_S32 SetPortAttr(MI_U32 chn, MI_U32 port, const MI_VIF_PortAttr_t *attr) {
        MI_S32 rc = CheckChnPort(chn, port);
        if (rc != MI_SUCCESS)
            return rc;
        if (attr == nullptr)
            return VifErr(MI_ERR_NULL_PTR);
        if (attr->stDestSize.u16Width == 0 || attr->stDestSize.u16Height == 0 || attr->stCapRect.u16Width == 0 ||
            attr->stCapRect.u16Height == 0 || !ScalerSupports(RawEnum(attr->ePixFormat)))
            return VifErr(MI_ERR_ILLEGAL_PARAM);
        std::lock_guard<std::mutex> lock(mutex_);
        VifPort &p = ports_[chn][port];
        if (p.enabled)
            return VifErr(MI_ERR_NOT_PERM);
        p.attr = *attr;
        p.configured = true;
        return MI_SUCCESS;
    }

    MI_S32 EnablePort(MI_U32 chn, MI_U32 port) {
        MI_S32 rc = CheckChnPort(chn, port);
        if (rc != MI_SUCCESS)
            return rc;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            VifPort &p = ports_[chn][port];
            if (!devices_[chn / kVifChnPerDev].enabled)
                return VifErr(MI_ERR_NOT_PERM);
            if (!p.configured)
                return VifErr(MI_ERR_NOT_CONFIG);
            if (!p.enabled) {
                p.enabled = true;
                p.credit = 0;
                p.scaler.reset(new Scaler());
                p.row.reset(new StatsRow(StatsTable::kVif, chn / kVifChnPerDev, chn, port));
                p.row->SetPicture(StatsPicture{p.attr.stDestSize.u16Width, p.attr.stDestSize.u16Height,
                                               static_cast<MI_U32>(p.attr.ePixFormat)});
            }
        }
        UpdateConsumer();
        return MI_SUCCESS;
    }

    MI_S32 DisablePort(MI_U32 chn, MI_U32 port) {
        MI_S32 rc = CheckChnPort(chn, port);
        if (rc != MI_SUCCESS)
            return rc;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            DisableLocked(&ports_[chn][port]);
        }
        UpdateConsumer();
        return MI_SUCCESS;
    }

private:
    Vif() = default;

    static MI_S32 CheckChnPort(MI_U32 chn, MI_U32 port) {
        return chn < kVifChannels && port < kVifPortsPerChn ? MI_SUCCESS : VifErr(MI_ERR_INVALID_CHNID);
    }

    static void DisableLocked(VifPort *port) {
        port->enabled = false;
        port->scaler.reset();
        port->row.reset();
    }

    void Reset() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto &chn : ports_) {
                for (VifPort &port : chn) {
                    DisableLocked(&port);
                    port.configured = false;
                }
            }
            for (VifDevice &dev : devices_)
                dev = VifDevice{};
        }
        UpdateConsumer();
    }

    // The pad draws pictures only while some port takes them. Never called with
    // mutex_ held: installing waits for a delivery, which takes mutex_.
    void UpdateConsumer() {
        std::lock_guard<std::mutex> lock(consumerMutex_);
        bool any = false;
        {
            std::lock_guard<std::mutex> stateLock(mutex_);
            for (const auto &chn : ports_) {
                for (const VifPort &port : chn)
                    any = any || port.enabled;
            }
        }
        if (any == consuming_)
            return;
        consuming_ = any;
        SensorSetConsumer(0, any ? SensorConsumer([this](const BufferRef &picture) { Capture(picture); })
                                 : SensorConsumer());
    }

    // Whether this picture is one of the port's share: u32FrameRate of every
    // source-rate pictures, spread evenly (0 or a rate not below the source's:
    // all of them).
    static bool TakesFrame(VifPort *port, MI_U32 sourceFps) {
        const MI_U32 want = port->attr.u32FrameRate;
        if (want == MI_VIF_FRAMERATE_FULL || sourceFps == 0 || want >= sourceFps)
            return true;
        port->credit += want;
        if (port->credit < sourceFps)
            return false;
        port->credit -= sourceFps;
        return true;
    }

    // A port that takes the whole picture at its own size and format passes it
    // on as it is: the capture writes the picture once, as the hardware does.
    static bool TakesWhole(const MI_VIF_PortAttr_t &attr, const MI_SYS_FrameData_t &picture) {
        return RawEnum(attr.ePixFormat) == RawEnum(picture.ePixelFormat) && attr.stCapRect.u16X == 0 &&
               attr.stCapRect.u16Y == 0 && attr.stCapRect.u16Width >= picture.u16Width &&
               attr.stCapRect.u16Height >= picture.u16Height && attr.stDestSize.u16Width == picture.u16Width &&
               attr.stDestSize.u16Height == picture.u16Height;
    }

    static std::shared_ptr<Buffer> Scaled(VifPort *port, const MI_SYS_FrameData_t &picture) {
        std::shared_ptr<Buffer> buf =
            Buffer::Frame(port->attr.ePixFormat, port->attr.stDestSize.u16Width, port->attr.stDestSize.u16Height);
        if (!buf || !port->scaler->Convert(picture, port->attr.stCapRect, buf->info.stFrameData))
            return nullptr;
        return buf;
    }

    void Capture(const BufferRef &picture) {
        const HdmiSourceState source = HdmiSourceNow();
        if (source.faultCaptureStopped)
            return;
        std::vector<std::pair<PortKey, BufferRef>> out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (MI_U32 chn = 0; chn < kVifChannels; ++chn) {
                for (MI_U32 port = 0; port < kVifPortsPerChn; ++port) {
                    VifPort &p = ports_[chn][port];
                    if (!p.enabled || !TakesFrame(&p, source.fps))
                        continue;
                    std::shared_ptr<Buffer> buf = TakesWhole(p.attr, picture->info.stFrameData)
                                                      ? Buffer::View(picture)
                                                      : Scaled(&p, picture->info.stFrameData);
                    if (!buf)
                        continue;
                    buf->info.u64Pts = picture->info.u64Pts;
                    buf->info.u32Seq = p.seq++;
                    p.row->Count(buf->info.stFrameData.u32BufSize);
                    out.emplace_back(PortKey{MI_MODULE_ID_VIF, chn / kVifChnPerDev, chn, port}, std::move(buf));
                }
            }
        }
        for (const auto &item : out)
            Soc::Get().Publish(item.first, item.second);
    }

    std::mutex consumerMutex_;  // serialises UpdateConsumer; taken before mutex_
    bool consuming_ = false;
    std::mutex mutex_;  // guards devices_ and ports_
    std::array<VifDevice, kVifDevices> devices_;
    std::array<std::array<VifPort, kVifPortsPerChn>, kVifChannels> ports_;
};

}  // namespace

}  // namespace misim

using misim::Vif;

extern "C" {

MI_S32 MiVifSetDevAttr(MI_U32 u32Dev, const MI_VIF_DevAttr_t *pstDevAttr) {
    return Vif::Get().SetDevAttr(u32Dev, pstDevAttr);
}

MI_S32 MiVifEnableDev(MI_U32 u32Dev) {
    return Vif::Get().EnableDev(u32Dev);
}

MI_S32 MiVifDisableDev(MI_U32 u32Dev) {
    return Vif::Get().DisableDev(u32Dev);
}

MI_S32 MiVifSetPortAttr(MI_U32 u32Chn, MI_U32 u32Port, const MI_VIF_PortAttr_t *pstPortAttr) {
    return Vif::Get().SetPortAttr(u32Chn, u32Port, pstPortAttr);
}

MI_S32 MiVifEnablePort(MI_U32 u32Chn, MI_U32 u32Port) {
    return Vif::Get().EnablePort(u32Chn, u32Port);
}

MI_S32 MiVifDisablePort(MI_U32 u32Chn, MI_U32 u32Port) {
    return Vif::Get().DisablePort(u32Chn, u32Port);
}

}  // extern "C"
