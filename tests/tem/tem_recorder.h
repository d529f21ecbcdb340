// A recorder that TEM callbacks report to, for the tests of the thread/event
// manager. Events carry one int; the callbacks find the recorder through the user
// buffer, which is a TemTestCtx (copied by TEM or handed on, as the test chooses).
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tem.h"

inline int64_t TemTestNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void TemTestSleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct TemRecorder;

struct TemTestCtx {
    TemRecorder *pRecorder;
    uint32_t u32Tag;
};

struct TemSeenEvent {
    int s32Value;
    const void *pData;
    uint32_t u32Size;
    uint32_t u32Amount;
    int64_t s64AtMs;
};

struct TemRecorder {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<int64_t> monitorAtMs;
    std::vector<TemSeenEvent> events;
    std::vector<TemSeenEvent> drops;
    std::vector<ST_TEM_BUFFER> buffers;  // the user buffer each callback got
    std::vector<uint32_t> tags;          // and the tag it held then
    std::vector<std::string> threadNames;
    // Run on the TEM thread, outside the recorder's lock.
    std::function<void(int)> onEvent;
    std::function<void(size_t)> onMonitor;  // with the call's index

    // Waits until pred() holds (checked under the lock); false after timeoutMs.
    template <typename Pred>
    bool WaitFor(Pred pred, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
    }
    size_t MonitorCalls()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return monitorAtMs.size();
    }
    std::vector<int> EventValues(bool bDrops = false)
    {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<int> values;
        for (const TemSeenEvent &ev : bDrops ? drops : events)
            values.push_back(ev.s32Value);
        return values;
    }
};

inline TemRecorder *TemTestRecorderOf(ST_TEM_BUFFER stBuffer)
{
    return static_cast<TemTestCtx *>(stBuffer.pTemBuffer)->pRecorder;
}

inline std::string TemTestThreadName()
{
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

inline void *TemTestMonitor(ST_TEM_BUFFER stBuffer)
{
    TemRecorder *rec = TemTestRecorderOf(stBuffer);
    size_t index;
    {
        std::lock_guard<std::mutex> lock(rec->mtx);
        index = rec->monitorAtMs.size();
        rec->monitorAtMs.push_back(TemTestNowMs());
        rec->buffers.push_back(stBuffer);
        rec->tags.push_back(static_cast<TemTestCtx *>(stBuffer.pTemBuffer)->u32Tag);
    }
    rec->cv.notify_all();
    if (rec->onMonitor)
        rec->onMonitor(index);
    return nullptr;
}

inline void TemTestRecord(ST_TEM_BUFFER stBuffer, ST_TEM_USER_DATA stData, bool bDrop)
{
    TemRecorder *rec = TemTestRecorderOf(stBuffer);
    int value = -1;
    if (stData.pUserData != nullptr && stData.u32UserDataSize == sizeof(int))
        memcpy(&value, stData.pUserData, sizeof(int));
    if (!bDrop && rec->onEvent)
        rec->onEvent(value);
    {
        std::lock_guard<std::mutex> lock(rec->mtx);
        TemSeenEvent seen = {value, stData.pUserData, stData.u32UserDataSize,
                             stData.u32DataAmount, TemTestNowMs()};
        (bDrop ? rec->drops : rec->events).push_back(seen);
        rec->buffers.push_back(stBuffer);
        rec->tags.push_back(static_cast<TemTestCtx *>(stBuffer.pTemBuffer)->u32Tag);
        rec->threadNames.push_back(TemTestThreadName());
    }
    rec->cv.notify_all();
}

inline void *TemTestEvent(ST_TEM_BUFFER stBuffer, ST_TEM_USER_DATA stData)
{
    TemTestRecord(stBuffer, stData, false);
    return nullptr;
}

inline void *TemTestDrop(ST_TEM_BUFFER stBuffer, ST_TEM_USER_DATA stData)
{
    TemTestRecord(stBuffer, stData, true);
    return nullptr;
}

// Attributes as the callers build them: thread attributes cleared to zero, no
// limits, the context handed on as a pointer (size 0).
inline ST_TEM_ATTR TemTestAttr(TemTestCtx *ctx, uint32_t periodMs)
{
    ST_TEM_ATTR attr;
    memset(&attr, 0, sizeof(attr));
    attr.u32MonitorPeriodMs = periodMs;
    attr.fpMonitor = TemTestMonitor;
    attr.fpEvent = TemTestEvent;
    attr.fpDrop = TemTestDrop;
    attr.stUserBuffer.pTemBuffer = ctx;
    attr.stUserBuffer.u32TemBufferSize = 0;
    attr.u32MaxEventCount = 30;
    return attr;
}

// Names parameterised cases after their "name" member.
template <typename Case>
std::string TemTestCaseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

inline int TemTestSendInt(const char *name, int value, uint32_t amount = 0)
{
    ST_TEM_USER_DATA data = {&value, sizeof(value), amount};
    return TemSend(name, data);
}
