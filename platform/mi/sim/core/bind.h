// The hardware binds of the simulated SoC: which output feeds which input, at
// what frame rates, with which bind type and parameter. The table is plain data;
// the Soc guards it with its own lock.
#pragma once

#include <vector>

#include "sim/core/port_key.h"

namespace misim {

struct BindRecord {
    PortKey src;
    PortKey dst;
    MI_U32 srcFps = 0;
    MI_U32 dstFps = 0;
    MI_U32 type = 0;   // MI_SYS_BindType_e; 0 counts as frame mode
    MI_U32 param = 0;  // ring height for MI_SYS_BIND_TYPE_HW_RING

    bool IsRing() const { return type == MI_SYS_BIND_TYPE_HW_RING; }
};

// The record a stage input sees for buffers the application submitted itself
// (MiSysSubmitInputBuffer): source module SYS, frame mode.
BindRecord UserFeed(const PortKey &dst);

class BindTable {
public:
    // MI_SUCCESS, or the SYS error: unknown addresses, source and destination
    // alike, an unknown bind type, a ring without height, or a destination that
    // already has a source (MI_ERR_EXIST).
    MI_S32 Bind(const BindRecord &record);
    // MI_ERR_UNEXIST when that pair is not bound.
    MI_S32 Unbind(const PortKey &src, const PortKey &dst);

    bool FindByDst(const PortKey &dst, BindRecord *out) const;
    std::vector<BindRecord> List() const;

    // The binds from src that take the next frame of src after frame-rate
    // conversion: a destination at d of every s frames gets frames spread
    // evenly, the first frame included; d = 0, s = 0 or d >= s takes all.
    std::vector<BindRecord> Route(const PortKey &src);

    void Clear();

private:
    struct Entry {
        BindRecord record;
        MI_U32 credit = 0;  // rate conversion accumulator, in destination frames
    };
    std::vector<Entry> entries_;
};

}  // namespace misim
