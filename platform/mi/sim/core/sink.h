// The input side of a stage: where binds and submitted input buffers deliver.
#pragma once

#include "sim/core/bind.h"
#include "sim/core/buffer.h"

namespace misim {

class Sink {
public:
    virtual ~Sink() = default;
    // Runs on the producer's thread, outside every Soc lock; must return quickly
    // (queue the buffer and do the work elsewhere). `via` is the bind that
    // carried the buffer, or UserFeed() for a submitted input buffer.
    virtual void Push(const BufferRef &buf, const BindRecord &via) = 0;
};

}  // namespace misim
