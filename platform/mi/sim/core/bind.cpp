/*
 * Keeps the list of binds between ports and picks, for each frame of a source, the destinations
 * that receive it. Bind refuses a second source for a destination, so FindByDst has at most one
 * match, while one source may feed several destinations. Route advances the rate credit stored in
 * the entries, so it has to be called once per source frame; an extra call would use up a frame's
 * turn.
 */
#include "sim/core/bind.h"

#include <algorithm>

#include "sim/core/error.h"

namespace misim {

namespace {

constexpr MI_S32 kIllegal = Err(MI_MODULE_ID_SYS, MI_ERR_ILLEGAL_PARAM);

bool KnownBindType(MI_U32 type) {
    switch (type) {
    case 0:
    case MI_SYS_BIND_TYPE_FRAME_BASE:
    case MI_SYS_BIND_TYPE_SW_LOW_LATENCY:
    case MI_SYS_BIND_TYPE_REALTIME:
    case MI_SYS_BIND_TYPE_HW_AUTOSYNC:
    case MI_SYS_BIND_TYPE_HW_RING:
        return true;
    default:
        return false;
    }
}

// A rate of 0 on either side means no conversion. Bind and Route both rely on this test, so the
// credit is used only when 0 < dstFps < srcFps.
bool PassesAll(const BindRecord &r) {
    return r.srcFps == 0 || r.dstFps == 0 || r.dstFps >= r.srcFps;
}

}  // namespace

BindRecord UserFeed(const PortKey &dst) {
    BindRecord record;
    record.src.mod = MI_MODULE_ID_SYS;
    record.dst = dst;
    record.type = MI_SYS_BIND_TYPE_FRAME_BASE;
    return record;
}

MI_S32 BindTable::Bind(const BindRecord &record) {
    MI_S32 rc = CheckPortKey(record.src);
    if (rc == MI_SUCCESS)
        rc = CheckPortKey(record.dst);
    if (rc != MI_SUCCESS)
        return rc;
    if (record.src == record.dst || !KnownBindType(record.type))
        return kIllegal;
    if (record.IsRing() && record.param == 0)
        return kIllegal;
    // Checked last, so a malformed record is reported as illegal even when its destination is
    // taken.
    if (FindByDst(record.dst, nullptr))
        return Err(MI_MODULE_ID_SYS, MI_ERR_EXIST);
    Entry entry;
    entry.record = record;
    // Starting one source period short lets the first frame through.
    entry.credit = PassesAll(record) ? 0 : record.srcFps - record.dstFps;
    entries_.push_back(entry);
    return MI_SUCCESS;
}

MI_S32 BindTable::Unbind(const PortKey &src, const PortKey &dst) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) {
        return e.record.src == src && e.record.dst == dst;
    });
    if (it == entries_.end())
        return Err(MI_MODULE_ID_SYS, MI_ERR_UNEXIST);
    entries_.erase(it);
    return MI_SUCCESS;
}

bool BindTable::FindByDst(const PortKey &dst, BindRecord *out) const {
    for (const Entry &e : entries_) {
        if (e.record.dst == dst) {
            if (out)
                *out = e.record;
            return true;
        }
    }
    return false;
}

std::vector<BindRecord> BindTable::List() const {
    std::vector<BindRecord> records;
    for (const Entry &e : entries_)
        records.push_back(e.record);
    return records;
}

std::vector<BindRecord> BindTable::Route(const PortKey &src) {
    std::vector<BindRecord> routes;
    for (Entry &e : entries_) {
        if (e.record.src != src)
            continue;
        if (!PassesAll(e.record)) {
            // Each source frame earns dstFps and a delivered one costs srcFps. With 60 to 20 the
            // credit starts at 40: frame 1 reaches 60, passes and leaves 0; frames 2 and 3 reach
            // 20 and 40 and are dropped; frame 4 reaches 60 and passes. The credit stays below
            // srcFps between calls.
            e.credit += e.record.dstFps;
            if (e.credit < e.record.srcFps)
                continue;
            e.credit -= e.record.srcFps;
        }
        routes.push_back(e.record);
    }
    return routes;
}

void BindTable::Clear() {
    entries_.clear();
}

}  // namespace misim
