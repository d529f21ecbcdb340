#include "check_thread.h"

#include "debug_log.h"
#include "loop_clock.h"
#include "msg_seq.h"
#include "process_scan.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <unistd.h>

namespace {

// Both as whole words, so that the main thread reads each whole.
std::atomic<int64_t> markUs{0};
std::atomic<long> lastPassMs{0};

void SetMark(const timeval &at)
{
    // Seconds and microseconds go into one number, so 12 s and 500000 us are stored as 12500000;
    // CheckThreadNow splits it again.
    markUs.store((int64_t)at.tv_sec * 1000000 + at.tv_usec);
}

void *CheckThreadMain(void *)
{
    MediaCheckState state;
    timeval own = LoopNow();
    SetMark(own);
    timeval mark = own;
    // Starting at a full period makes the first pass run at once instead of after a sleep.
    long elapsed = CHECK_PASS_SECONDS;
    LogWrite(2, "check vif pthread is run\n");
    pthread_setname_np(pthread_self(), "check_vif");
    for (;;) {
        if (elapsed >= CHECK_PASS_SECONDS) {
            mark = own;
            // Published before the pass begins, so a pass that hangs leaves the mark standing
            // still and the main thread can notice it.
            SetMark(mark);
            CheckPass(&state);
            lastPassMs.store(MillisecondsSince(LoopNow(), mark));
        }
        sleep(CHECK_PASS_SECONDS);
        own = LoopNow();
        elapsed = SecondsSince(own, mark);
    }
    return nullptr;
}

} // namespace

bool CheckThreadStalled(const timeval &now, const CheckThreadProgress &progress)
{
    // After a last pass of 500 ms this allows 2000 + 500 + 2000 = 4500 ms; a mark 4500 ms old
    // still passes and one of 4501 ms counts as stalled.
    long allowed = CHECK_PASS_SECONDS * 1000L + progress.lastPassMs + CHECK_LIVENESS_MARGIN_MS;
    return MillisecondsSince(now, progress.mark) > allowed;
}

void CheckPass(MediaCheckState *state)
{
    if (MsgSeqCurrent() <= 1)
        return;
    CheckSensorStats(state);
    if (LiveCaptureListed() == 0)
        CheckVifStats(state);
    else
        state->captureSeen = false;
    if (ProcessListed(LIVE_PICTURE_THREAD) == 0)
        CheckVencStats(state);
}

int StartCheckThread(void)
{
    // The mark is set before the thread runs, so the main loop never sees it unset.
    SetMark(LoopNow());
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CheckThreadMain, nullptr) != 0)
        return -1;
    pthread_detach(thread);
    return 0;
}

CheckThreadProgress CheckThreadNow(void)
{
    int64_t us = markUs.load();
    return {timeval{(time_t)(us / 1000000), (suseconds_t)(us % 1000000)}, lastPassMs.load()};
}
