/*
 * Decouples a producer from a stage's work with a bounded queue and one worker thread. Push() only
 * queues and wakes the worker; Run() takes one item at a time and calls the handler unlocked, so
 * producers are not held up by it. Stop() sets the flag that ends both, then joins the worker.
 */
#include "sim/core/stage_input.h"

#include <pthread.h>

namespace misim {

// Linux limits a thread name to 15 characters plus the terminator; a longer one would be refused,
// not cut.
StageInput::StageInput(const std::string &name, size_t depth, Handler handler)
    : name_(name.substr(0, 15)), depth_(depth > 0 ? depth : 1), handler_(std::move(handler)) {
    worker_ = std::thread(&StageInput::Run, this);
}

StageInput::~StageInput() {
    Stop();
}

void StageInput::Push(const BufferRef &buf, const BindRecord &via) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.received;
    if (stopping_) {
        ++stats_.dropped;
        return;
    }
    if (items_.size() >= depth_) {
        items_.pop_front();
        ++stats_.dropped;
    }
    items_.push_back(Item{buf, via});
    wake_.notify_one();
}

void StageInput::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stats_.dropped += items_.size();
        items_.clear();
        wake_.notify_one();
    }
    if (worker_.joinable())
        worker_.join();
}

StageInputStats StageInput::Stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

void StageInput::Run() {
    pthread_setname_np(pthread_self(), name_.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        // Stop() has emptied the queue already, so there is nothing left to drain.
        if (stopping_)
            return;
        Item item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        handler_(item.buf, item.via);
        // Lets go of the buffer before locking and sleeping; otherwise an idle worker would keep
        // the last picture alive.
        item = Item{};
        lock.lock();
        ++stats_.handled;
    }
}

}  // namespace misim
