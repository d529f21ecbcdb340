// The event queue of a node: a FIFO under the node's data_mutex, with the drop
// window that marks an overflow.
#include <cstdlib>

#include "kes_macros.h"
#include "tem_node.h"

// Events are copied into heap records, appended at the tail and taken from the head; TemEventTake
// copies a record out and frees it. The list, its count and its data total change together under
// the mutex the caller passes. A data event that exceeds an enabled limit still stays queued, but
// markers are put around the whole queue.
static ST_TEM_EVENT *TemEventNew(uint32_t u32EventId, const ST_TEM_USER_DATA *pstUserData)
{
    ST_TEM_EVENT *pstEvent = (ST_TEM_EVENT *)calloc(1, sizeof(*pstEvent));
    KES_ASSERT(pstEvent != NULL);
    pstEvent->u32EventId = u32EventId;
    if (pstUserData != NULL)
        pstEvent->stUserData = *pstUserData;
    TemListInit(&pstEvent->stLink);
    return pstEvent;
}

// Reaching a limit is still in range: with a maximum of 10, the 11th queued event is the first
// over it. The caller holds the data mutex.
static bool TemQueueOverRange(const ST_TEM_NODE *pTemNode)
{
    if (pTemNode->bDataLimit && pTemNode->u32DataTotal > pTemNode->u32MaxDataTotal) {
        printf("Event data is over range %d[max: %d]! Drop data event!\n",
               (int)pTemNode->u32DataTotal, (int)pTemNode->u32MaxDataTotal);
        return true;
    }
    if (pTemNode->bCountLimit && pTemNode->u32EventCount > pTemNode->u32MaxEventCount) {
        printf("Event list is over range %d[max: %d]! Drop data event!\n",
               (int)pTemNode->u32EventCount, (int)pTemNode->u32MaxEventCount);
        return true;
    }
    return false;
}

// Everything queued now goes to the drop callback: nothing is lost, the thread
// only learns that it fell behind.
static void TemQueueOpenDropWindow(ST_TEM_NODE *pTemNode)
{
    TemListAddHead(&pTemNode->stEventList, &TemEventNew(E_TEM_DROP_BEGIN, NULL)->stLink);
    TemListAddTail(&pTemNode->stEventList, &TemEventNew(E_TEM_DROP_END, NULL)->stLink);
    // The markers count as events because TemEventTake subtracts one for each record it removes;
    // 11 queued become 13. They carry no data, so the total stays.
    pTemNode->u32EventCount += 2;
}

static bool TemQueueArgsMissing(const ST_TEM_NODE *pTemNode, const pthread_mutex_t *pdata_mutex)
{
    if (pTemNode == NULL) {
        TEM_ERR("pTemNode  is NULL!!");
        return true;
    }
    if (pdata_mutex == NULL) {
        TEM_ERR("pdata_mutex  is NULL!!");
        return true;
    }
    return false;
}

int TemEventQueue(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex, uint32_t u32EventId,
                  const ST_TEM_USER_DATA *pstUserData)
{
    if (TemQueueArgsMissing(pTemNode, pdata_mutex))
        return -1;
    ST_TEM_EVENT *pstEvent = TemEventNew(u32EventId, pstUserData);
    int s32Ret = 0;

    PTHREAD_CHECK(pthread_mutex_lock(pdata_mutex));
    TemListAddTail(&pTemNode->stEventList, &pstEvent->stLink);
    pTemNode->u32EventCount++;
    // Added before the range check, so the new event counts towards its own overflow. Events
    // without user data add 0.
    pTemNode->u32DataTotal += pstEvent->stUserData.u32DataAmount;
    // Control events raise the count too but never open a window themselves.
    if (u32EventId == E_TEM_DATA && TemQueueOverRange(pTemNode)) {
        TemQueueOpenDropWindow(pTemNode);
        s32Ret = TEM_QUEUE_OVERFLOW;
    }
    PTHREAD_CHECK(pthread_mutex_unlock(pdata_mutex));
    return s32Ret;
}

// The answer may be outdated once the mutex is released. TemTimedPhase asks while holding the
// node's other mutex, so that one is locked before data_mutex.
bool TemEventPending(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex)
{
    PTHREAD_CHECK(pthread_mutex_lock(pdata_mutex));
    bool bPending = !TemListEmpty(&pTemNode->stEventList);
    PTHREAD_CHECK(pthread_mutex_unlock(pdata_mutex));
    return bPending;
}

int TemEventTake(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex, ST_TEM_EVENT *pstData)
{
    if (TemQueueArgsMissing(pTemNode, pdata_mutex))
        return -1;
    if (pstData == NULL) {
        TEM_ERR("pstData  is NULL!!");
        return -1;
    }
    ST_TEM_EVENT *pstEvent = NULL;

    PTHREAD_CHECK(pthread_mutex_lock(pdata_mutex));
    if (!TemListEmpty(&pTemNode->stEventList)) {
        pstEvent = TEM_LIST_ENTRY(pTemNode->stEventList.pNext, ST_TEM_EVENT, stLink);
        TemListDel(&pstEvent->stLink);
        pTemNode->u32EventCount--;
        pTemNode->u32DataTotal -= pstEvent->stUserData.u32DataAmount;
    }
    PTHREAD_CHECK(pthread_mutex_unlock(pdata_mutex));

    if (pstEvent == NULL)
        return -1;
    *pstData = *pstEvent;
    // The copied link still points into the heap record about to be freed, so it is reset to
    // itself.
    TemListInit(&pstData->stLink);
    free(pstEvent);
    return 0;
}
