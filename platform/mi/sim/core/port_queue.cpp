/*
 * Keeps the newest buffers of an output for the application within two limits and mirrors in an
 * eventfd whether one waits. Offer() adds at the back; Take() removes from the front and counts
 * the buffer as held until Release() makes room again. Each change to the waiting list is followed
 * by SignalLocked() before the mutex is let go, so pollers and Take() agree. Close() is final:
 * nothing resets closed_.
 */
#include "sim/core/port_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace misim {

PortQueue::PortQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortQueue::~PortQueue() {
    if (fd_ >= 0)
        close(fd_);
}

// The eventfd counter is non-zero exactly while buffers wait; it only changes
// under the mutex, so it always agrees with waiting_.
void PortQueue::SignalLocked() {
    const bool want = !waiting_.empty();
    // Acting only on a change keeps the counter at 0 or 1, and a single read brings it back to 0.
    if (want == readable_ || fd_ < 0)
        return;
    eventfd_t value = 1;
    if (want)
        eventfd_write(fd_, value);
    else
        eventfd_read(fd_, &value);
    readable_ = want;
}

// Held buffers cannot be called back, so waiting ones go, oldest first. With user 2, queue 3 and 2
// held, a second waiting buffer makes 2 + 2 = 4 and the front one is dropped.
void PortQueue::TrimLocked() {
    while (!waiting_.empty() &&
           (waiting_.size() > userDepth_ || waiting_.size() + held_ > queueDepth_)) {
        waiting_.pop_front();
        ++stats_.dropped;
    }
}

void PortQueue::SetDepth(MI_U32 user, MI_U32 queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    userDepth_ = user;
    queueDepth_ = queue;
    TrimLocked();
    SignalLocked();
}

void PortQueue::Offer(const BufferRef &buf) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.offered;
    // Checked before queuing: with held_ at the limit, trimming would throw out the new buffer
    // again.
    if (closed_ || userDepth_ == 0 || held_ >= queueDepth_) {
        ++stats_.dropped;
        return;
    }
    waiting_.push_back(buf);
    TrimLocked();
    SignalLocked();
    arrived_.notify_all();
}

bool PortQueue::Take(BufferRef *out, MI_S32 timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return closed_ || !waiting_.empty(); };
    if (timeoutMs < 0)
        arrived_.wait(lock, ready);
    else if (timeoutMs > 0)
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // Tested again because the wait also ends on a timeout or on Close().
    if (waiting_.empty())
        return false;
    *out = waiting_.front();
    waiting_.pop_front();
    ++held_;
    ++stats_.taken;
    SignalLocked();
    return true;
}

bool PortQueue::Peek(BufferRef *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty())
        return false;
    *out = waiting_.front();
    return true;
}

void PortQueue::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // held_ is unsigned; going below 0 would wrap to a huge count and make Offer() refuse
    // everything.
    if (held_ > 0)
        --held_;
}

void PortQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.dropped += waiting_.size();
    waiting_.clear();
    SignalLocked();
}

void PortQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    stats_.dropped += waiting_.size();
    waiting_.clear();
    SignalLocked();
    arrived_.notify_all();
}

size_t PortQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

size_t PortQueue::Held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

PortQueueStats PortQueue::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

}  // namespace misim
