/*
 * Routes finished buffers from stage outputs to bound inputs and application queues, and owns the
 * tables that say where they go. Publish() looks up the targets under the lock, then delivers with
 * the lock released, because a sink or queue takes locks of its own. Shared pointers make that
 * possible: a target removed from its table meanwhile lives on until the delivery is done. Exit()
 * turns the ready flag off first, so new publishing stops before the tables are emptied.
 */
#include "sim/core/soc.h"

#include <utility>

#include "sim/core/error.h"

namespace misim {

Soc &Soc::Get() {
    // Never destroyed: stage threads may still publish while the process exits.
    static Soc *soc = new Soc();
    return *soc;
}

MI_S32 Soc::Init() {
    ready_.store(true);
    return MI_SUCCESS;
}

MI_S32 Soc::Exit() {
    // The exchange lets one of several simultaneous callers do the teardown; the others get the
    // error.
    if (!ready_.exchange(false))
        return Err(MI_MODULE_ID_SYS, MI_ERR_SYS_NOTREADY);
    std::vector<std::function<void()>> hooks;
    {
        // Hooks are copied, not moved out: they may call back into the Soc without deadlock, and
        // they stay registered for the next Exit().
        std::lock_guard<std::mutex> lock(mutex_);
        hooks = resetHooks_;
    }
    for (const auto &hook : hooks)
        hook();
    // Swapping into locals empties the tables under the lock but leaves the destructors, which may
    // join a worker thread, for after it.
    std::map<PortKey, std::shared_ptr<PortQueue>> queues;
    std::map<PortKey, std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        binds_.Clear();
        queues.swap(queues_);
        sinks.swap(sinks_);
    }
    // Callers may still hold a queue and be blocked in Take(); closing wakes them, which dropping
    // the map's reference would not.
    for (const auto &entry : queues)
        entry.second->Close();
    handles_.Clear();
    // queues and sinks go here, outside the lock.
    return MI_SUCCESS;
}

MI_S32 Soc::Bind(const BindRecord &record) {
    std::lock_guard<std::mutex> lock(mutex_);
    return binds_.Bind(record);
}

MI_S32 Soc::Unbind(const PortKey &src, const PortKey &dst) {
    std::lock_guard<std::mutex> lock(mutex_);
    return binds_.Unbind(src, dst);
}

bool Soc::FindBind(const PortKey &dst, BindRecord *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return binds_.FindByDst(dst, out);
}

std::vector<BindRecord> Soc::Binds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return binds_.List();
}

std::shared_ptr<PortQueue> Soc::Queue(const PortKey &key) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<PortQueue> &queue = queues_[key];
    if (!queue)
        queue = std::make_shared<PortQueue>();
    return queue;
}

std::shared_ptr<PortQueue> Soc::QueueByFd(int fd) const {
    // A queue without an eventfd reports -1, so a negative number could otherwise match it.
    if (fd < 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &entry : queues_) {
        if (entry.second->Fd() == fd)
            return entry.second;
    }
    return nullptr;
}

void Soc::Publish(const PortKey &src, const BufferRef &buf) {
    if (!buf || !Ready())
        return;
    std::vector<std::pair<std::shared_ptr<Sink>, BindRecord>> targets;
    std::shared_ptr<PortQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const BindRecord &route : binds_.Route(src)) {
            const auto sink = sinks_.find(route.dst);
            if (sink != sinks_.end())
                targets.emplace_back(sink->second, route);
        }
        // Looked up without creating: an output nobody asked a queue for keeps nothing.
        const auto it = queues_.find(src);
        if (it != queues_.end())
            queue = it->second;
    }
    for (const auto &target : targets)
        target.first->Push(buf, target.second);
    if (queue)
        queue->Offer(buf);
}

MI_S32 Soc::AttachSink(const PortKey &key, std::shared_ptr<Sink> sink) {
    if (!sink)
        return Err(MI_MODULE_ID_SYS, MI_ERR_NULL_PTR);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sinks_.emplace(key, std::move(sink)).second)
        return Err(MI_MODULE_ID_SYS, MI_ERR_EXIST);
    return MI_SUCCESS;
}

void Soc::DetachSink(const PortKey &key) {
    // Carries the last reference out of the locked block. Destroying a StageInput joins its
    // worker, which may itself be waiting for this lock in Publish(). A Publish() already under
    // way can still push to the sink after this returns.
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sinks_.find(key);
        if (it == sinks_.end())
            return;
        sink = std::move(it->second);
        sinks_.erase(it);
    }
}

std::shared_ptr<Sink> Soc::FindSink(const PortKey &key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sinks_.find(key);
    return it == sinks_.end() ? nullptr : it->second;
}

void Soc::AddResetHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    resetHooks_.push_back(std::move(hook));
}

}  // namespace misim
