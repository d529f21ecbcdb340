/*
 * Accepts frames sent to an audio output channel by checking the call and adding the frame's
 * length to that channel's counters, without reading the samples. MI_AO_SendFrame writes the
 * counters and AoChannelCounters reads them, both through one process-wide table guarded by its
 * mutex. A hook added to the Soc during static initialisation empties the table on reset.
 */
#include "sim/audio/ao.h"

#include <map>
#include <mutex>
#include <utility>

#include "mi.h"
#include "sim/core/error.h"
#include "sim/core/soc.h"

namespace {

constexpr MI_U32 kAoDevices = 4;
constexpr MI_U32 kAoChannels = 16;

class AoTable {
public:
    void Count(MI_U32 dev, MI_U32 chn, MI_U32 bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        misim::AoCounters &c = counters_[{dev, chn}];
        ++c.frames;
        c.bytes += bytes;
    }
    misim::AoCounters Get(MI_U32 dev, MI_U32 chn) {
        std::lock_guard<std::mutex> lock(mutex_);
        // operator[] inserts a zeroed entry for a pair not counted yet, so an unused channel reads
        // as 0 frames and 0 bytes; even this read can change the map and needs the lock.
        return counters_[{dev, chn}];
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        counters_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::pair<MI_U32, MI_U32>, misim::AoCounters> counters_;
};

AoTable &Table() {
    // Built on first use, so it is ready whatever the order of static initialisation.
    static AoTable table;
    return table;
}

const bool kResetHookAdded = [] {
    misim::Soc::Get().AddResetHook([] { Table().Reset(); });
    return true;
}();

}  // namespace

namespace misim {

AoCounters AoChannelCounters(MI_U32 dev, MI_U32 chn) {
    return Table().Get(dev, chn);
}

}  // namespace misim

extern "C" {

MI_S32 MI_AO_SendFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame, MI_S32) {
    if (!misim::Soc::Get().Ready())
        return misim::Err(MI_MODULE_ID_AO, MI_ERR_SYS_NOTREADY);
    if (u32Dev >= kAoDevices)
        return misim::Err(MI_MODULE_ID_AO, MI_ERR_INVALID_DEVID);
    if (u32Chn >= kAoChannels)
        return misim::Err(MI_MODULE_ID_AO, MI_ERR_INVALID_CHNID);
    if (!pstFrame || !pstFrame->pVirAddr)
        return misim::Err(MI_MODULE_ID_AO, MI_ERR_NULL_PTR);
    if (pstFrame->u32Len == 0)
        return misim::Err(MI_MODULE_ID_AO, MI_ERR_ILLEGAL_PARAM);
    Table().Count(u32Dev, u32Chn, pstFrame->u32Len);
    return MI_SUCCESS;
}

}  // extern "C"
