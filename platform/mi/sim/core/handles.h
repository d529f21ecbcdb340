// Buffers lent to the application, by handle: output buffers it took (until
// MiSysReturnOutputBuffer) and input buffers it is filling (until
// MiSysSubmitInputBuffer). Handles count up from 1 and are never reused, so a
// second return of the same handle is refused instead of freeing another
// buffer.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "sim/core/buffer.h"
#include "sim/core/port_key.h"
#include "sim/core/port_queue.h"

namespace misim {

class HandleTable {
public:
    struct Output {
        std::shared_ptr<PortQueue> queue;  // told when the buffer comes back
        BufferRef buf;
    };
    struct Input {
        PortKey dst;
        std::shared_ptr<Buffer> buf;
    };

    MI_SYS_BufHandle AddOutput(Output output);
    bool TakeOutput(MI_SYS_BufHandle handle, Output *out);

    MI_SYS_BufHandle AddInput(Input input);
    bool FindInput(MI_SYS_BufHandle handle, Input *out) const;
    bool TakeInput(MI_SYS_BufHandle handle, Input *out);
    size_t InputsFor(const PortKey &dst) const;

    // Forgets every lent buffer (the media system ends).
    void Clear();

private:
    mutable std::mutex mutex_;
    MI_SYS_BufHandle next_ = 1;
    std::map<MI_SYS_BufHandle, Output> outputs_;
    std::map<MI_SYS_BufHandle, Input> inputs_;
};

}  // namespace misim
