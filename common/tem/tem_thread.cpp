// The body of a TEM thread: it drains its queue, and runs its monitor callback
// either back to back (free-running) or once per period (periodic), or sleeps
// until an event comes (idle).
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "kes_macros.h"
#include "tem_node.h"

#define TEM_WAIT_UNBOUNDED (-1)

// State of one thread, touched by that thread only.
typedef struct {
    int64_t s64WaitMs;  // TEM_WAIT_UNBOUNDED (idle), 0 (free-running) or the period
    bool bRunning;
    struct timespec stDeadline;  // end of the current period, CLOCK_MONOTONIC
} ST_TEM_RUN;

static int64_t TemNowMs(void)
{
    struct timespec stNow;
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return (int64_t)stNow.tv_sec * 1000 + stNow.tv_nsec / 1000000;
}

static void TemDeadlineAfter(struct timespec *pstDeadline, int64_t s64Ms)
{
    clock_gettime(CLOCK_MONOTONIC, pstDeadline);
    pstDeadline->tv_sec += s64Ms / 1000;
    pstDeadline->tv_nsec += (s64Ms % 1000) * 1000000;
    if (pstDeadline->tv_nsec > 999999999) {
        pstDeadline->tv_sec += 1;
        pstDeadline->tv_nsec -= 1000000000;
    }
}

static bool TemDeadlinePassed(const struct timespec *pstDeadline)
{
    struct timespec stNow;
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return stNow.tv_sec > pstDeadline->tv_sec ||
           (stNow.tv_sec == pstDeadline->tv_sec && stNow.tv_nsec >= pstDeadline->tv_nsec);
}

// Free-running needs a monitor callback; without one the thread sleeps like an
// idle one instead of spinning on an empty queue.
static bool TemFreeRunning(const ST_TEM_NODE *pTemNode, const ST_TEM_RUN *pstRun)
{
    return pstRun->s64WaitMs == 0 && pTemNode->pTemAttr->fpMonitor != NULL;
}

static void TemDeliver(const ST_TEM_ATTR *pstAttr, ST_TEM_USER_DATA stUserData, bool bDropping)
{
    TemEventFunc fpCallback = bDropping ? pstAttr->fpDrop : pstAttr->fpEvent;
    if (fpCallback != NULL)
        fpCallback(pstAttr->stUserBuffer, stUserData);
    if (stUserData.u32UserDataSize != 0)
        free(stUserData.pUserData);
}

static void TemDrain(ST_TEM_NODE *pTemNode, ST_TEM_RUN *pstRun)
{
    int s32DropCnt = 0;
    ST_TEM_EVENT stEvent;

    while (TemEventTake(pTemNode, &pTemNode->pTemInfo->data_mutex, &stEvent) == 0) {
        switch (stEvent.u32EventId) {
        case E_TEM_DATA:
            TemDeliver(pTemNode->pTemAttr, stEvent.stUserData, s32DropCnt > 0);
            break;
        case E_TEM_DROP_BEGIN:
        case E_TEM_DROP_END:
            s32DropCnt += stEvent.u32EventId == E_TEM_DROP_BEGIN ? 1 : -1;
            printf("T[%x],N[%s] Drop event! cnt: %d\n", (unsigned)gettid(), pTemNode->pszName,
                   s32DropCnt);
            break;
        case E_TEM_CLOSE:
            pstRun->bRunning = false;
            pstRun->s64WaitMs = 0;
            break;
        case E_TEM_START_MONITOR:
            pstRun->s64WaitMs = pTemNode->pTemAttr->u32MonitorPeriodMs;
            TemDeadlineAfter(&pstRun->stDeadline, pstRun->s64WaitMs);  // the first call
            break;
        case E_TEM_STOP:
            pstRun->s64WaitMs = TEM_WAIT_UNBOUNDED;
            break;
        default:
            printf("Error tem thread event.id:[%x], name[%s]![%d]", (unsigned)gettid(),
                   pTemNode->pszName, (int)stEvent.u32EventId);
            break;
        }
    }
}

static void TemFreeRunPhase(ST_TEM_NODE *pTemNode, ST_TEM_RUN *pstRun)
{
    for (;;) {
        TemDrain(pTemNode, pstRun);
        if (!pstRun->bRunning || !TemFreeRunning(pTemNode, pstRun))
            return;
        pTemNode->pTemAttr->fpMonitor(pTemNode->pTemAttr->stUserBuffer);
    }
}

// The callbacks run without mutex, so that a callback that blocks (a sender
// waiting for data) never holds up the threads that control this one. A signal
// sent while they run is not lost: the queue is looked at again under mutex
// before every wait.
static void TemTimedPhase(ST_TEM_NODE *pTemNode, ST_TEM_RUN *pstRun)
{
    ST_TEM_INFO *pstInfo = pTemNode->pTemInfo;
    const ST_TEM_ATTR *pstAttr = pTemNode->pTemAttr;
    int s32WaitRet = 0;

    PTHREAD_CHECK(pthread_mutex_lock(&pstInfo->mutex));
    for (;;) {
        int64_t s64StartMs = TemNowMs();
        PTHREAD_CHECK(pthread_mutex_unlock(&pstInfo->mutex));
        if (pstAttr->fpMonitor != NULL && s32WaitRet == ETIMEDOUT)
            pstAttr->fpMonitor(pstAttr->stUserBuffer);
        TemDrain(pTemNode, pstRun);
        PTHREAD_CHECK(pthread_mutex_lock(&pstInfo->mutex));
        if (!pstRun->bRunning || TemFreeRunning(pTemNode, pstRun))
            break;
        if (TemEventPending(pTemNode, &pstInfo->data_mutex)) {
            s32WaitRet = 0;  // came while the callbacks ran: as if it had woken us
            continue;
        }
        int64_t s64ElapsedMs = TemNowMs() - s64StartMs;

        if (pstRun->s64WaitMs == TEM_WAIT_UNBOUNDED || pstRun->s64WaitMs == 0) {
            PTHREAD_CHECK((s32WaitRet = pthread_cond_wait(&pstInfo->cond, &pstInfo->mutex)));
        } else if (!pstAttr->bRestartWait && s32WaitRet != ETIMEDOUT &&
                   TemDeadlinePassed(&pstRun->stDeadline)) {
            // The period ended while events were handled: its monitor call is due
            // now (a busy machine must not skip it), and the next period starts there.
            s32WaitRet = ETIMEDOUT;
            continue;
        } else if (TemDeadlinePassed(&pstRun->stDeadline) || pstAttr->bRestartWait) {
            if (s64ElapsedMs >= pstRun->s64WaitMs) {
                s32WaitRet = ETIMEDOUT;  // the callback took the whole period
            } else {
                TemDeadlineAfter(&pstRun->stDeadline, pstRun->s64WaitMs - s64ElapsedMs);
                PTHREAD_CHECK((s32WaitRet = pthread_cond_timedwait(&pstInfo->cond, &pstInfo->mutex,
                                                                   &pstRun->stDeadline)));
            }
        } else {
            // Woken by an event inside a period: sleep on to the same deadline, so
            // events neither delay nor multiply the monitor calls.
            PTHREAD_CHECK((s32WaitRet = pthread_cond_timedwait(&pstInfo->cond, &pstInfo->mutex,
                                                               &pstRun->stDeadline)));
        }
    }
    PTHREAD_CHECK(pthread_mutex_unlock(&pstInfo->mutex));
}

void *_TemThreadMain(void *pArg)
{
    if (pArg == NULL) {
        TEM_ERR("Error pArg is NULL!!");
        return NULL;
    }
    ST_TEM_NODE *pTemNode = (ST_TEM_NODE *)pArg;
    ST_TEM_RUN stRun = {TEM_WAIT_UNBOUNDED, true, {0, 0}};

    // The kernel keeps the first 15 characters; outside tools find us by them.
    prctl(PR_SET_NAME, (unsigned long)pTemNode->pszName, 0, 0, 0);
    while (stRun.bRunning) {
        TemFreeRunPhase(pTemNode, &stRun);
        if (stRun.bRunning)
            TemTimedPhase(pTemNode, &stRun);
    }
    return NULL;
}
