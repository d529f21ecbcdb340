/*
 * Maps handles to the buffers lent to the application. Outputs and inputs sit in separate maps but
 * draw numbers from one counter under one mutex, so a handle is valid for one kind only. An entry
 * is added, may be looked up while it is lent if it is an input, and is taken once, which removes
 * it.
 */
#include "sim/core/handles.h"

namespace misim {

namespace {

// Expects the caller to hold the mutex. The entry is moved out before the erase, so its references
// pass to the caller; *out is untouched when the handle is unknown.
template <typename Map, typename Entry>
bool TakeEntry(Map &map, MI_SYS_BufHandle handle, Entry *out) {
    const auto it = map.find(handle);
    if (it == map.end())
        return false;
    *out = std::move(it->second);
    map.erase(it);
    return true;
}

}  // namespace

MI_SYS_BufHandle HandleTable::AddOutput(Output output) {
    std::lock_guard<std::mutex> lock(mutex_);
    const MI_SYS_BufHandle handle = next_++;
    outputs_.emplace(handle, std::move(output));
    return handle;
}

bool HandleTable::TakeOutput(MI_SYS_BufHandle handle, Output *out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeEntry(outputs_, handle, out);
}

MI_SYS_BufHandle HandleTable::AddInput(Input input) {
    std::lock_guard<std::mutex> lock(mutex_);
    const MI_SYS_BufHandle handle = next_++;
    inputs_.emplace(handle, std::move(input));
    return handle;
}

// Copies the entry, so the caller shares the buffer while the handle stays valid for TakeInput.
bool HandleTable::FindInput(MI_SYS_BufHandle handle, Input *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = inputs_.find(handle);
    if (it == inputs_.end())
        return false;
    *out = it->second;
    return true;
}

bool HandleTable::TakeInput(MI_SYS_BufHandle handle, Input *out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeEntry(inputs_, handle, out);
}

size_t HandleTable::InputsFor(const PortKey &dst) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto &entry : inputs_)
        count += entry.second.dst == dst ? 1 : 0;
    return count;
}

// next_ keeps counting, so a handle from before the clear cannot match a buffer lent later.
void HandleTable::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.clear();
    inputs_.clear();
}

}  // namespace misim
