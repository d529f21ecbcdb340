/*
 * Moves built entries from the producer to the consumers through per-port lists, all guarded by
 * one mutex and one condition variable. RtpPoolEnqueue numbers an entry, stamps it with the pool's
 * reader count and wakes the waiters; Rtp::DequeueBufPool copies the front entry out and removes
 * it once its last reader has taken it. RtpMuxCreate comes first, then Rtp::OpenBufPool, then
 * RtpPoolSetReaders, because a new pool has 0 readers and the dequeue asserts a nonzero count. For
 * shutdown, Rtp::TermBufPool queues end markers and RtpPoolsRelease stops the waiting.
 */
#include "rtp_pool.h"

#include <pthread.h>

#include <cstring>
#include <list>
#include <map>

#include "debug_log.h"
#include "kes_macros.h"
#include "rtp.h"
#include "rtp_state.h"

namespace {

typedef struct {
    // Compared before an entry is added, so a pool can hold maxCount + 1 data entries.
    uint32_t maxCount;
    uint32_t totalCount;  // data entries queued
    uint32_t seq;         // entries ever queued; the last one's number
    uint32_t readers;
    std::list<stRtpEntry_t> entries;  // oldest first
} stBufPool_t;

struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    pthread_condattr_t condattr;
} stDataMuxCond;
// Checked before the mutex is touched, so that calls made before RtpMuxCreate or after
// RtpMuxDestroy return early instead of locking a mutex that is not there.
bool muxExists = false;
bool released = false;
std::map<uint32_t, stBufPool_t> pools;
// Port 0's high-water mark of totalCount, for the console.
uint32_t backCount = 0;

// Scoped lock, so every early return unlocks. The mutex has default attributes and must not be
// locked twice by one thread: code holding a PoolLock must not call a function that takes one.
class PoolLock {
public:
    PoolLock() { PTHREAD_CHECK(pthread_mutex_lock(&stDataMuxCond.mutex)); }
    ~PoolLock() { PTHREAD_CHECK(pthread_mutex_unlock(&stDataMuxCond.mutex)); }
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;
};

// Call with the lock held. End markers count as entries too, so a finished pool never makes a
// consumer sleep.
bool HoldsEntry(uint32_t port)
{
    auto pool = pools.find(port);
    return pool != pools.end() && !pool->second.entries.empty();
}

// Returns at once when a pool of any stream holds an entry, else after one
// wake-up, whether or not it brought data.
void WaitForData(void)
{
    PoolLock lock;
    if (released)
        return;
    for (const auto &stream : RtpGlobal().streams) {
        const stRtpInfo_t &info = stream.second;
        if (HoldsEntry(info.uintVideoInPortId) ||
            (info.intHasPcmData && HoldsEntry(info.uintAuidioInPortId)))
            return;
    }
    // The wait gives up the mutex and falls asleep in one step, so an entry queued after the
    // checks above cannot be missed. There is no loop: the caller looks at its own pool again.
    PTHREAD_CHECK(pthread_cond_wait(&stDataMuxCond.cond, &stDataMuxCond.mutex));
}

// A marker uses up a sequence number but is left out of totalCount. It stays at the tail, where it
// makes RtpPoolEnqueue refuse later data.
void AppendEndMarker(uint32_t port)
{
    if (!muxExists)
        return;
    PoolLock lock;
    auto pool = pools.find(port);
    if (pool == pools.end())
        return;
    stRtpEntry_t marker{};
    marker.end = true;
    marker.seq = ++pool->second.seq;
    pool->second.entries.push_back(std::move(marker));
    PTHREAD_CHECK(pthread_cond_broadcast(&stDataMuxCond.cond));
}

}  // namespace

void RtpMuxCreate(void)
{
    PTHREAD_CHECK(pthread_mutex_init(&stDataMuxCond.mutex, nullptr));
    PTHREAD_CHECK(pthread_condattr_init(&stDataMuxCond.condattr));
    PTHREAD_CHECK(pthread_condattr_setclock(&stDataMuxCond.condattr, CLOCK_MONOTONIC));
    PTHREAD_CHECK(pthread_cond_init(&stDataMuxCond.cond, &stDataMuxCond.condattr));
    muxExists = true;
    released = false;
    backCount = 0;
}

// The pools are cleared without the lock, and destroying a condition variable with waiters is
// undefined, so the threads must have left the pool functions before this call.
void RtpMuxDestroy(void)
{
    if (!muxExists)
        return;
    pools.clear();
    PTHREAD_CHECK(pthread_condattr_destroy(&stDataMuxCond.condattr));
    PTHREAD_CHECK(pthread_cond_destroy(&stDataMuxCond.cond));
    PTHREAD_CHECK(pthread_mutex_destroy(&stDataMuxCond.mutex));
    muxExists = false;
}

void RtpPoolsRelease(void)
{
    if (!muxExists)
        return;
    PoolLock lock;
    released = true;
    PTHREAD_CHECK(pthread_cond_broadcast(&stDataMuxCond.cond));
}

void RtpPoolSetReaders(uint32_t port, uint32_t readers)
{
    if (!muxExists)
        return;
    PoolLock lock;
    auto pool = pools.find(port);
    if (pool != pools.end())
        pool->second.readers = readers;
}

int RtpPoolTotal(uint32_t port)
{
    if (!muxExists)
        return -1;
    PoolLock lock;
    auto pool = pools.find(port);
    return pool == pools.end() ? -1 : int(pool->second.totalCount);
}

void RtpPoolEnqueue(uint32_t port, stRtpEntry_t &&entry)
{
    if (!muxExists)
        return;
    PoolLock lock;
    auto found = pools.find(port);
    if (found == pools.end())
        return;
    stBufPool_t &pool = found->second;
    // Nothing may follow an end marker, so data arriving after it is discarded.
    if (!pool.entries.empty() && pool.entries.back().end)
        return;
    // With maxCount 4 the fifth entry still goes in (4 > 4 is false); the sixth finds 5, empties
    // the pool and becomes its only data entry.
    if (pool.totalCount > pool.maxCount) {
        // No back-pressure on the producer: a stalled consumer loses the backlog.
        for (auto it = pool.entries.begin(); it != pool.entries.end();) {
            if (it->end) {
                ++it;
                continue;
            }
            it = pool.entries.erase(it);
            pool.totalCount--;
        }
        LogWrite(4, "Error!!!!Port %d buf pool full!!!!! maxCount=%d,totalCount=%d.\n", port,
                 pool.maxCount, pool.totalCount);
    }
    entry.readers = pool.readers;
    // Numbering goes on after a purge, so the new entry is still above each reader's lastSeq and
    // gets accepted.
    entry.seq = ++pool.seq;
    pool.entries.push_back(std::move(entry));
    pool.totalCount++;
    // Prints on a new peak, and otherwise lowers the mark by one per entry while it is above 3.
    // With a mark of 5 and 2 entries queued, two calls print 4 and 3, then it stays silent until
    // totalCount exceeds 3.
    if (port == 0 && (pool.totalCount > backCount || backCount > 3)) {
        if (pool.totalCount > backCount)
            backCount = pool.totalCount;
        else
            backCount--;
        printf("func(%s),line[%d],totalCount=%d,back count=%d\n", "DataReceiver", __LINE__,
               pool.totalCount, backCount);
    }
    // Both senders may be waiting, and only one of them serves this port: a
    // signal could wake the other and leave the entry unsent until more data.
    PTHREAD_CHECK(pthread_cond_broadcast(&stDataMuxCond.cond));
}

// Opening a port again drops its entries and restarts the numbering. The next entry gets number 1,
// which only a reader whose lastSeq is 0 will accept.
int Rtp::OpenBufPool(uint32_t port, uint32_t maxCount)
{
    KES_ASSERT(muxExists);
    PoolLock lock;
    stBufPool_t &pool = pools[port];
    pool.maxCount = maxCount;
    pool.totalCount = 0;
    pool.seq = 0;
    pool.readers = 0;
    pool.entries.clear();
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "OpenBufPool", __LINE__);
    return 0;
}

int Rtp::CloseBufPool(uint32_t port)
{
    if (!muxExists)
        return 0;
    PoolLock lock;
    auto found = pools.find(port);
    if (found == pools.end())
        return 0;
    stBufPool_t &pool = found->second;
    // Counting the data entries off must bring totalCount to 0; the assert below catches a counter
    // that has drifted from the list.
    for (const stRtpEntry_t &entry : pool.entries)
        if (!entry.end)
            pool.totalCount--;
    pool.entries.clear();
    KES_ASSERT(pool.totalCount == 0);
    pools.erase(found);
    return 0;
}

int Rtp::TermBufPool(void)
{
    for (const auto &stream : RtpGlobal().streams) {
        const stRtpInfo_t &info = stream.second;
        printf("Term input port video %d had pcm %d audio port %d\n", info.uintVideoInPortId,
               info.intHasPcmData, info.uintAuidioInPortId);
        // AppendEndMarker takes the lock for each port itself, so it must not be held here.
        AppendEndMarker(info.uintVideoInPortId);
        if (info.intHasPcmData)
            AppendEndMarker(info.uintAuidioInPortId);
    }
    printf("term end!\n");
    return 0;
}

// Returns the bytes copied, or 0 when there is nothing for this reader; frameEnd and pts are then
// left unset.
uint32_t Rtp::DequeueBufPool(uint32_t port, void *buffer, uint32_t capacity, bool *frameEnd,
                             int timeOut, uint64_t *pts, stRtpRefInfo_t *reader)
{
    (void)timeOut;
    KES_ASSERT(reader != nullptr && buffer != nullptr);
    if (!muxExists)
        return 0;
    WaitForData();
    PoolLock lock;
    // The lock was released after the wait, so the pool may have been closed or emptied since and
    // must be looked up again.
    auto found = pools.find(port);
    if (found == pools.end() || found->second.entries.empty())
        return 0;
    stBufPool_t &pool = found->second;
    stRtpEntry_t &entry = pool.entries.front();
    // A marker is never removed here, so a finished pool keeps answering 0. With two readers, the
    // one that took entry 7 gets 0 (7 <= 7) until the other has taken it too.
    if (entry.end || entry.seq <= reader->lastSeq)
        return 0;
    uint32_t len = uint32_t(entry.data.size());
    uint32_t copied = len;
    // The bytes beyond capacity are lost, since the entry counts as taken below.
    if (len > capacity) {
        copied = capacity;
        LogWrite(4, "func(%s),line[%d],Data max! u32Size %d, u32DataLen %d,totalCount=%d\n",
                 __func__, __LINE__, capacity, len, pool.totalCount);
    }
    memcpy(buffer, entry.data.data(), copied);
    *frameEnd = entry.frameEnd;
    *pts = entry.pts;
    KES_ASSERT(entry.readers != 0);
    entry.readers--;
    reader->lastSeq = entry.seq;
    if (entry.readers == 0) {
        pool.entries.pop_front();
        pool.totalCount--;
    }
    return copied;
}
