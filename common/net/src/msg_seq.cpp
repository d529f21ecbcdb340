#include "msg_seq.h"

#include <atomic>

namespace {
// Only one thread hands values out, so a plain load and store is enough; the
// atomic only makes the other threads' reads well defined.
std::atomic<uint16_t> g_seq{0};
}  // namespace

uint16_t MsgSeqNext(void)
{
    uint16_t v = g_seq.load(std::memory_order_relaxed);
    if (v == 0xFFFF)
        v = 0;
    g_seq.store(static_cast<uint16_t>(v + 1), std::memory_order_relaxed);
    return v;
}

uint16_t MsgSeqCurrent(void)
{
    return g_seq.load(std::memory_order_relaxed);
}
