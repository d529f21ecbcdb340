// The application side of one stage output: the buffers that wait to be taken
// (MiSysTakeOutputBuffer, MiVencGetStream, MI_AI_GetFrame), bounded by the
// port's depths, and a descriptor that select/poll see readable exactly while
// one waits.
//
// Depths: at most `user` buffers wait; waiting plus taken-but-not-returned
// buffers never exceed `queue`. A new buffer pushes the oldest waiting one out;
// when all room is taken by the application, the new buffer is dropped.
// Depth 0 (the default) keeps nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "sim/core/buffer.h"

namespace misim {

struct PortQueueStats {
    MI_U64 offered = 0;  // buffers the stage produced on this port
    MI_U64 dropped = 0;  // buffers pushed out or refused for lack of room
    MI_U64 taken = 0;    // buffers the application took
};

class PortQueue {
public:
    PortQueue();  // the descriptor is an eventfd; -1 when none could be made
    ~PortQueue();
    PortQueue(const PortQueue &) = delete;
    PortQueue &operator=(const PortQueue &) = delete;

    int Fd() const { return fd_; }

    // Both depths; fewer waiting buffers are kept at once when they shrink.
    void SetDepth(MI_U32 user, MI_U32 queue);
    void Offer(const BufferRef &buf);

    // The oldest waiting buffer, which then counts as taken until Release().
    // Waits up to timeoutMs (-1: no limit, 0: not at all); false when none came.
    bool Take(BufferRef *out, MI_S32 timeoutMs);
    // The oldest waiting buffer without taking it; false when none waits.
    bool Peek(BufferRef *out) const;
    // A taken buffer came back.
    void Release();
    // Drops every waiting buffer (the stage stopped); taken ones stay counted.
    void Clear();
    // The media system ended: drops what waits, refuses new buffers and wakes
    // every Take() still waiting.
    void Close();

    size_t Waiting() const;
    size_t Held() const;
    PortQueueStats Stats() const;

private:
    void TrimLocked();
    void SignalLocked();

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<BufferRef> waiting_;
    size_t held_ = 0;
    MI_U32 userDepth_ = 0;
    MI_U32 queueDepth_ = 0;
    bool readable_ = false;
    bool closed_ = false;
    PortQueueStats stats_;
};

}  // namespace misim
