// The simulated SoC as one process-wide object: the media system's state, its
// clock, the hardware binds, the application queues of every output, the inputs
// that stages attach, and the buffers lent to the application.
//
// How a stage plugs in (VIF, VPE, VENC, AI):
//   - an input: AttachSink(key, sink) when the channel or port comes up,
//     DetachSink(key) and then Stop() on a StageInput when it goes;
//   - an output: Publish(key, buf) for every buffer it produces; binds carry it
//     to their destinations (after frame-rate conversion) and the output's
//     PortQueue keeps it for the application as the depths allow;
//   - a stage whose output the application fetches without MiSysSetOutputDepth
//     (VENC) sets the depth of Queue(key) itself;
//   - AddResetHook() for what MiSysExit must tear down.
//
// Lock order: the Soc lock is never held while a sink, a queue or a hook runs.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/core/bind.h"
#include "sim/core/handles.h"
#include "sim/core/port_queue.h"
#include "sim/core/pts_clock.h"
#include "sim/core/sink.h"

namespace misim {

class Soc {
public:
    static Soc &Get();

    // Init is idempotent; Exit answers MI_ERR_SYS_NOTREADY when not initialised,
    // otherwise runs the reset hooks and forgets binds, inputs, queues and lent
    // buffers.
    MI_S32 Init();
    MI_S32 Exit();
    bool Ready() const { return ready_.load(); }

    PtsClock &Clock() { return clock_; }
    HandleTable &Handles() { return handles_; }

    MI_S32 Bind(const BindRecord &record);
    MI_S32 Unbind(const PortKey &src, const PortKey &dst);
    bool FindBind(const PortKey &dst, BindRecord *out) const;
    std::vector<BindRecord> Binds() const;

    // The application queue of an output, made on first use. The key must have
    // passed CheckPortKey. Callers that wait on a queue keep this reference.
    std::shared_ptr<PortQueue> Queue(const PortKey &key);
    std::shared_ptr<PortQueue> QueueByFd(int fd) const;

    // Hands a finished buffer of output src to its binds and its queue. Does
    // nothing while the media system is not initialised.
    void Publish(const PortKey &src, const BufferRef &buf);

    // MI_ERR_EXIST when the input has a sink already.
    MI_S32 AttachSink(const PortKey &key, std::shared_ptr<Sink> sink);
    void DetachSink(const PortKey &key);
    std::shared_ptr<Sink> FindSink(const PortKey &key) const;

    // Runs at every MiSysExit, in the order added, before the SoC's tables are
    // cleared. For stage code at static initialisation.
    void AddResetHook(std::function<void()> hook);

private:
    Soc() = default;

    std::atomic<bool> ready_{false};
    PtsClock clock_;
    HandleTable handles_;
    mutable std::mutex mutex_;  // guards everything below
    BindTable binds_;
    std::map<PortKey, std::shared_ptr<PortQueue>> queues_;
    std::map<PortKey, std::shared_ptr<Sink>> sinks_;
    std::vector<std::function<void()>> resetHooks_;
};

}  // namespace misim
