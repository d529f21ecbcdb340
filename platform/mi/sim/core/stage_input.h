// A stage input with a worker thread of its own, as hardware stages run beside
// each other: Push() queues the buffer (the oldest waiting one gives way when
// the queue is full, as a live pipeline drops late frames) and the worker hands
// each buffer to the stage's handler in arrival order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/core/sink.h"

namespace misim {

struct StageInputStats {
    MI_U64 received = 0;
    MI_U64 dropped = 0;
    MI_U64 handled = 0;
};

class StageInput : public Sink {
public:
    using Handler = std::function<void(const BufferRef &buf, const BindRecord &via)>;

    // name: the worker thread's name (15 characters kept); depth: buffers that
    // may wait, at least 1.
    StageInput(const std::string &name, size_t depth, Handler handler);
    ~StageInput() override;
    StageInput(const StageInput &) = delete;
    StageInput &operator=(const StageInput &) = delete;

    void Push(const BufferRef &buf, const BindRecord &via) override;

    // Refuses further buffers, drops waiting ones and waits for a running
    // handler to return. Idempotent. Never call it from the handler, nor while
    // holding a lock the handler takes. The destructor stops too, so the last
    // reference must not go on the worker itself.
    void Stop();

    StageInputStats Stats() const;

private:
    struct Item {
        BufferRef buf;
        BindRecord via;
    };
    void Run();

    const std::string name_;
    const size_t depth_;
    const Handler handler_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    bool stopping_ = false;
    StageInputStats stats_;
    std::thread worker_;
};

}  // namespace misim
