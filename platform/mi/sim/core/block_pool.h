// Memory for the simulated SoC's buffers, held as the SoC's own memory pools hold
// it. Picture-sized blocks are mapped from the system and, once let go, kept for
// the next buffer of the same size: a stream of pictures costs no page faults,
// and nothing of a picture size that is no longer used stays behind in the C
// library's heaps (where freed pictures of one size never fit the next size and
// the process grows with every change of the source). The free blocks kept are
// bounded; a size not asked for within a second goes back to the system first.
// Small blocks (encoded streams, sound) come from the heap as usual.
#pragma once

#include <memory>

#include "mi_types.h"

namespace misim {

struct BlockRelease {
    MI_U32 size = 0;
    void operator()(MI_U8 *block) const;
};
using Block = std::unique_ptr<MI_U8[], BlockRelease>;

// size bytes (not zeroed), or null for size 0 or no memory. Thread-safe.
Block TakeBlock(MI_U32 size);

// Bytes of free blocks the pool keeps for reuse (for tests).
size_t PooledFreeBytes();

}  // namespace misim
