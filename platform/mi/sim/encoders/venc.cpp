// VENC of the simulated SoC: the channel table and the application's calls.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/core/soc.h"
#include "sim/encoders/venc_attr.h"
#include "sim/encoders/venc_channel.h"

using misim::Err;
using misim::Soc;
using misim::VencChannel;

namespace {

constexpr MI_S32 VencErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_VENC, num);
}

// A stream buffer the application still held when its channel was retired. The channel and
// sequence numbers are the key a later release names; buf keeps the reference until then.
struct Orphan {
    MI_U32 chn;
    MI_U32 seq;
    misim::BufferRef buf;
};

// Maps channel numbers to channels under one mutex. Find hands out a shared_ptr, so a channel
// destroyed while another thread is inside one of its calls lives on until that call lets go.
class ChannelTable {
public:
    // Test and insertion share one lock, so of two simultaneous calls for the same number one gets
    // MI_ERR_EXIST. The range of chn is the caller's to check.
    MI_S32 Create(MI_U32 chn, const misim::EncoderConfig &cfg, bool byFrame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channels_.count(chn))
            return VencErr(MI_ERR_EXIST);
        channels_[chn] = std::make_shared<VencChannel>(chn, cfg, byFrame);
        return MI_SUCCESS;
    }

    std::shared_ptr<VencChannel> Find(MI_U32 chn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = channels_.find(chn);
        return it == channels_.end() ? nullptr : it->second;
    }

    // The entry leaves the map first, so no new call can find a channel that is being stopped, and
    // a second Destroy of it gets MI_ERR_UNEXIST.
    MI_S32 Destroy(MI_U32 chn) {
        std::shared_ptr<VencChannel> channel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = channels_.find(chn);
            if (it == channels_.end())
                return VencErr(MI_ERR_UNEXIST);
            channel = it->second;
            channels_.erase(it);
        }
        // Outside the locked block, because Retire locks mutex_ itself and a std::mutex locked
        // twice by one thread would deadlock.
        Retire(chn, channel);
        return MI_SUCCESS;
    }

    // Streams the application took from a channel that is gone stay valid
    // until it releases them.
    bool ReleaseOrphan(MI_U32 chn, MI_U32 seq) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns right after the erase, which invalidates the iterator; at most one entry goes
        // per call.
        for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
            if (it->chn == chn && it->seq == seq) {
                orphans_.erase(it);
                return true;
            }
        }
        return false;
    }

    // Swapping the map out empties the table in one step and lets Retire, which needs mutex_ free,
    // walk a private map. The orphans stay listed.
    void DestroyAll() {
        std::map<MI_U32, std::shared_ptr<VencChannel>> channels;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channels.swap(channels_);
        }
        for (auto &entry : channels)
            Retire(entry.first, entry.second);
    }

    // Calls into the channels with mutex_ held, so VencChannel::Counters must not come back to
    // this table.
    std::map<MI_U32, misim::VencCounters> Counters() const {
        std::map<MI_U32, misim::VencCounters> out;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &entry : channels_)
            out[entry.first] = entry.second->Counters();
        return out;
    }

private:
    // Both callers have already taken the channel out of the map. The mutex is locked only for the
    // orphan list, so a slow Stop does not hold up calls on other channels.
    void Retire(MI_U32 chn, const std::shared_ptr<VencChannel> &channel) {
        channel->Stop();
        std::vector<misim::BufferRef> held = channel->TakeHeld();
        std::lock_guard<std::mutex> lock(mutex_);
        // Streams 7 and 8 still held from channel 2 become the entries (2, 7) and (2, 8), which
        // ReleaseOrphan matches later.
        for (const auto &buf : held)
            orphans_.push_back(Orphan{chn, buf->info.u32Seq, buf});
    }

    mutable std::mutex mutex_;
    std::map<MI_U32, std::shared_ptr<VencChannel>> channels_;
    std::vector<Orphan> orphans_;
};

// Built on first use, so it is ready whatever the order in which static objects are initialised.
ChannelTable &Table() {
    static ChannelTable table;
    return table;
}

// The media system's end takes every channel with it.
const bool kResetHookAdded = [] {
    // Initialising the constant is what registers the hook, once; the table is touched only when
    // the hook runs.
    Soc::Get().AddResetHook([] { Table().DestroyAll(); });
    return true;
}();

// Readiness is tested before the number, so a bad number on a system that is not ready reports
// MI_ERR_SYS_NOTREADY. Valid numbers run from 0 to kMaxChannels - 1.
MI_S32 CheckChn(MI_U32 chn) {
    if (!Soc::Get().Ready())
        return VencErr(MI_ERR_SYS_NOTREADY);
    if (chn >= misim::kMaxChannels)
        return VencErr(MI_ERR_INVALID_CHNID);
    return MI_SUCCESS;
}

// The common entry: a ready system and an existing channel.
MI_S32 Lookup(MI_U32 chn, std::shared_ptr<VencChannel> *channel) {
    MI_S32 rc = CheckChn(chn);
    if (rc != MI_SUCCESS)
        return rc;
    *channel = Table().Find(chn);
    return *channel ? MI_SUCCESS : VencErr(MI_ERR_UNEXIST);
}

}  // namespace

namespace misim {

std::map<MI_U32, VencCounters> VencChannelCounters() {
    return Table().Counters();
}

}  // namespace misim

extern "C" {

MI_S32 MiVencCreateChannel(MI_U32 u32Chn, const MI_VENC_ChnAttr_t *pstAttr) {
    MI_S32 rc = CheckChn(u32Chn);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstAttr)
        return VencErr(MI_ERR_NULL_PTR);
    // Starts from the struct's defaults, and ConfigFromAttr sets only what the codec uses: a JPEG
    // channel keeps a gop of 60 and a bitRate of 0.
    misim::EncoderConfig cfg;
    rc = misim::ConfigFromAttr(*pstAttr, &cfg);
    if (rc != MI_SUCCESS)
        return rc;
    const bool byFrame = pstAttr->stVeAttr.bByFrame != MI_FALSE;
    return Table().Create(u32Chn, cfg, byFrame);
}

MI_S32 MiVencDestroyChannel(MI_U32 u32Chn) {
    MI_S32 rc = CheckChn(u32Chn);
    return rc != MI_SUCCESS ? rc : Table().Destroy(u32Chn);
}

MI_S32 MiVencGetJpegParam(MI_U32 u32Chn, MI_VENC_ParamJpeg_t *pstParam) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    // A missing channel is reported before a null pointer, as in the other calls that go through
    // Lookup.
    return pstParam ? channel->GetJpegParam(pstParam) : VencErr(MI_ERR_NULL_PTR);
}

MI_S32 MiVencSetJpegParam(MI_U32 u32Chn, const MI_VENC_ParamJpeg_t *pstParam) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    return pstParam ? channel->SetJpegParam(*pstParam) : VencErr(MI_ERR_NULL_PTR);
}

// The answer is the same constant for each channel; the lookup is there so that a missing channel
// fails.
MI_S32 MiVencGetDeviceId(MI_U32 u32Chn, MI_U32 *pu32DevId) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pu32DevId)
        return VencErr(MI_ERR_NULL_PTR);
    *pu32DevId = misim::kVencDevice;
    return MI_SUCCESS;
}

MI_S32 MiVencSetH264SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *pstSliceSplit) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    // The codec goes along with the request; whether it fits this channel is left to
    // SetSliceSplit.
    return pstSliceSplit ? channel->SetSliceSplit(MI_VENC_MODTYPE_H264E, *pstSliceSplit)
                         : VencErr(MI_ERR_NULL_PTR);
}

MI_S32 MiVencSetH265SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *pstSliceSplit) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    return pstSliceSplit ? channel->SetSliceSplit(MI_VENC_MODTYPE_H265E, *pstSliceSplit)
                         : VencErr(MI_ERR_NULL_PTR);
}

MI_S32 MiVencSetInputSource(MI_U32 u32Chn, MI_VENC_InputSrc_e eInputSrc) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    return rc != MI_SUCCESS ? rc : channel->SetInputSource(eInputSrc);
}

MI_S32 MiVencStartReceiving(MI_U32 u32Chn) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    return rc != MI_SUCCESS ? rc : channel->Start();
}

MI_S32 MiVencStopReceiving(MI_U32 u32Chn) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    return rc != MI_SUCCESS ? rc : channel->Stop();
}

// Every valid channel number has a descriptor, made or not: a fetch loop that
// waits on it must not spin on a failing call while its channel is re-made.
MI_S32 MiVencGetFd(MI_U32 u32Chn, MI_S32 *ps32Fd) {
    MI_S32 rc = CheckChn(u32Chn);
    if (rc != MI_SUCCESS)
        return rc;
    if (!ps32Fd)
        return VencErr(MI_ERR_NULL_PTR);
    // Found by a key made from the number, not through the table, so it works before the channel
    // is created and after it is destroyed.
    const int fd = Soc::Get().Queue(VencChannel::KeyOf(u32Chn))->Fd();
    if (fd < 0)
        return VencErr(MI_ERR_NOMEM);
    *ps32Fd = fd;
    return MI_SUCCESS;
}

MI_S32 MiVencCloseFd(MI_U32 u32Chn) {
    // The descriptor belongs to the channel's queue and stays open.
    return CheckChn(u32Chn);
}

MI_S32 MiVencQuery(MI_U32 u32Chn, MI_VENC_ChnStat_t *pstStat) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstStat)
        return VencErr(MI_ERR_NULL_PTR);
    channel->Query(pstStat);
    return MI_SUCCESS;
}

MI_S32 MiVencGetStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream, MI_S32 s32TimeoutMs) {
    std::shared_ptr<VencChannel> channel;
    MI_S32 rc = Lookup(u32Chn, &channel);
    if (rc != MI_SUCCESS)
        return rc;
    // The pack array has to come from the caller; a stream without one is refused before the
    // channel is asked.
    if (!pstStream || !pstStream->pstPack)
        return VencErr(MI_ERR_NULL_PTR);
    return channel->GetStream(pstStream, s32TimeoutMs);
}

// Does not use Lookup, because a missing channel is no error yet: the stream may be an orphan. A
// live channel is asked first and the orphans only when it refuses. If channel 2 was destroyed and
// re-made while the application held stream 7, and the new channel does not accept 7, the entry
// (2, 7) still answers.
MI_S32 MI_VENC_ReleaseStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream) {
    MI_S32 rc = CheckChn(u32Chn);
    if (rc != MI_SUCCESS)
        return rc;
    if (!pstStream)
        return VencErr(MI_ERR_NULL_PTR);
    std::shared_ptr<VencChannel> channel = Table().Find(u32Chn);
    if (channel) {
        rc = channel->ReleaseStream(*pstStream);
        if (rc == MI_SUCCESS)
            return rc;
    }
    if (Table().ReleaseOrphan(u32Chn, pstStream->u32Seq))
        return MI_SUCCESS;
    // Neither side knew the stream: a live channel's own error is passed on, otherwise the channel
    // is reported missing.
    return channel ? rc : VencErr(MI_ERR_UNEXIST);
}

}  // extern "C"
