// The process-wide list of open names and the operations other threads use to
// control a TEM thread by its name.
#include "tem.h"

#include <cstdlib>
#include <cstring>

#include "kes_macros.h"
#include "tem_node.h"

// Guards the links of s_stTemList. Events are queued under each node's own data_mutex instead, so
// work on one queue does not hold up lookups.
static pthread_mutex_t s_stTemListMutex = PTHREAD_MUTEX_INITIALIZER;
// Circular list whose head is the sentinel: it starts out pointing at itself, which is the empty
// state.
static ST_TEM_LIST s_stTemList = {&s_stTemList, &s_stTemList};

// Holds the node list's mutex for one scope; failures name the place of the lock.
class TemListLock {
public:
    TemListLock(const char *pszFile, int s32Line) : m_pszFile(pszFile), m_s32Line(s32Line)
    {
        Report(pthread_mutex_lock(&s_stTemListMutex));
    }
    ~TemListLock() { Report(pthread_mutex_unlock(&s_stTemListMutex)); }
    TemListLock(const TemListLock &) = delete;
    TemListLock &operator=(const TemListLock &) = delete;

private:
    void Report(int s32Ret) const
    {
        // pthread calls return the error number rather than setting errno, so the result itself
        // goes to strerror.
        if (s32Ret != 0) {
            fprintf(stderr, "%s <%d>:\n\t", m_pszFile, m_s32Line);
            fprintf(stderr, "%s\n", strerror(s32Ret));
        }
    }
    const char *m_pszFile;
    int m_s32Line;
};

// A macro so that __FILE__ and __LINE__ are those of the locking function. The variable's name is
// fixed, so use it once per scope; the lock lasts until that scope ends.
#define TEM_LIST_LOCK() TemListLock stTemListLock(__FILE__, __LINE__)

// Caller holds the list lock.
static ST_TEM_NODE *TemFindNode(const char *pStr)
{
    // The walk ends on coming back to the head, which is a bare link without a node around it and
    // must not be converted to one.
    for (ST_TEM_LIST *pLink = s_stTemList.pNext; pLink != &s_stTemList; pLink = pLink->pNext) {
        ST_TEM_NODE *pTemNode = TEM_LIST_ENTRY(pLink, ST_TEM_NODE, stNodeLink);
        if (strcmp(pTemNode->pszName, pStr) == 0)
            return pTemNode;
    }
    return NULL;
}

// Looks a name up under the list lock, but returns the node after releasing it. The pointer
// therefore stays valid only as long as nobody closes that name, which is why TemClose must not
// overlap with a send to the same thread.
static ST_TEM_NODE *TemFindByName(const char *pStr)
{
    TEM_LIST_LOCK();
    ST_TEM_NODE *pTemNode = TemFindNode(pStr);
    if (pTemNode == NULL)
        TEM_ERR("Not found compaired list: %s\n", pStr);
    return pTemNode;
}

// Signals with the mutex held, so the signal cannot fall between the check and the wait of a
// thread that does both under this mutex.
static void TemWake(ST_TEM_NODE *pTemNode)
{
    ST_TEM_INFO *pstInfo = pTemNode->pTemInfo;
    PTHREAD_CHECK(pthread_mutex_lock(&pstInfo->mutex));
    PTHREAD_CHECK(pthread_cond_signal(&pstInfo->cond));
    PTHREAD_CHECK(pthread_mutex_unlock(&pstInfo->mutex));
}

// Queues a control event for the named thread and wakes it; the node, or NULL.
static ST_TEM_NODE *TemPost(const char *pStr, uint32_t u32EventId)
{
    if (pStr == NULL) {
        TEM_ERR("pStr is NULL!!!");
        return NULL;
    }
    ST_TEM_NODE *pTemNode = TemFindByName(pStr);
    if (pTemNode == NULL)
        return NULL;
    // Queue first, then wake: in the other order the thread could wake, find nothing and go back
    // to sleep.
    TemEventQueue(pTemNode, &pTemNode->pTemInfo->data_mutex, u32EventId, NULL);
    TemWake(pTemNode);
    return pTemNode;
}

static ST_TEM_INFO *TemInfoNew(void)
{
    ST_TEM_INFO *pstInfo = (ST_TEM_INFO *)calloc(1, sizeof(*pstInfo));
    KES_ASSERT(pstInfo != NULL);
    PTHREAD_CHECK(pthread_condattr_init(&pstInfo->cond_attr));
    // Timed waits on this condition take deadlines from the monotonic clock, so setting the wall
    // clock neither shortens nor stretches them. A deadline computed from CLOCK_REALTIME would be
    // wrong here.
    PTHREAD_CHECK(pthread_condattr_setclock(&pstInfo->cond_attr, CLOCK_MONOTONIC));
    PTHREAD_CHECK(pthread_mutexattr_init(&pstInfo->mutex_attr));
    // Recursive, so a thread that already holds the mutex can lock it again without blocking on
    // itself.
    PTHREAD_CHECK(pthread_mutexattr_settype(&pstInfo->mutex_attr, PTHREAD_MUTEX_RECURSIVE));
    PTHREAD_CHECK(pthread_mutexattr_init(&pstInfo->data_mutex_attr));
    PTHREAD_CHECK(pthread_mutexattr_settype(&pstInfo->data_mutex_attr, PTHREAD_MUTEX_RECURSIVE));
    PTHREAD_CHECK(pthread_mutex_init(&pstInfo->mutex, &pstInfo->mutex_attr));
    PTHREAD_CHECK(pthread_mutex_init(&pstInfo->data_mutex, &pstInfo->data_mutex_attr));
    PTHREAD_CHECK(pthread_cond_init(&pstInfo->cond, &pstInfo->cond_attr));
    return pstInfo;
}

// Must run only when no thread can still hold or wait on these objects: after the join in
// TemClose, or when TemOpen failed to create the thread.
static void TemInfoFree(ST_TEM_INFO *pstInfo)
{
    PTHREAD_CHECK(pthread_mutexattr_destroy(&pstInfo->mutex_attr));
    PTHREAD_CHECK(pthread_mutex_destroy(&pstInfo->mutex));
    PTHREAD_CHECK(pthread_mutexattr_destroy(&pstInfo->data_mutex_attr));
    PTHREAD_CHECK(pthread_mutex_destroy(&pstInfo->data_mutex));
    PTHREAD_CHECK(pthread_condattr_destroy(&pstInfo->cond_attr));
    PTHREAD_CHECK(pthread_cond_destroy(&pstInfo->cond));
    free(pstInfo);
}

// Builds a complete node that belongs to no list and has no thread yet. The name, the attributes
// and a sized user buffer are private copies, so the caller's originals may go away after TemOpen.
static ST_TEM_NODE *TemNodeNew(const char *pStr, const ST_TEM_ATTR *pstAttr)
{
    ST_TEM_NODE *pTemNode = (ST_TEM_NODE *)calloc(1, sizeof(*pTemNode));
    KES_ASSERT(pTemNode != NULL);
    pTemNode->pszName = strdup(pStr);
    KES_ASSERT(pTemNode->pszName != NULL);
    pTemNode->pTemAttr = (ST_TEM_ATTR *)malloc(sizeof(*pTemNode->pTemAttr));
    KES_ASSERT(pTemNode->pTemAttr != NULL);
    *pTemNode->pTemAttr = *pstAttr;

    ST_TEM_BUFFER *pstBuffer = &pTemNode->pTemAttr->stUserBuffer;
    // The structure copy above still points at the caller's buffer; here the pointer is swapped
    // for a copy of the bytes. Without a size or a pointer it stays as given.
    if (pstBuffer->u32TemBufferSize != 0 && pstBuffer->pTemBuffer != NULL) {
        void *pCopy = malloc(pstBuffer->u32TemBufferSize);
        KES_ASSERT(pCopy != NULL);
        memcpy(pCopy, pstBuffer->pTemBuffer, pstBuffer->u32TemBufferSize);
        pstBuffer->pTemBuffer = pCopy;
    }

    pTemNode->bCountLimit = pstAttr->bCountLimit;
    pTemNode->bDataLimit = pstAttr->bDataLimit;
    // A limit that is switched off stays 0 from calloc, whatever number the caller left in the
    // attribute.
    if (pstAttr->bDataLimit)
        pTemNode->u32MaxDataTotal = pstAttr->u32MaxDataTotal;
    if (pstAttr->bCountLimit)
        pTemNode->u32MaxEventCount = pstAttr->u32MaxEventCount;
    TemListInit(&pTemNode->stEventList);
    TemListInit(&pTemNode->stNodeLink);
    pTemNode->pTemInfo = TemInfoNew();
    return pTemNode;
}

static void TemNodeFree(ST_TEM_NODE *pTemNode)
{
    TemInfoFree(pTemNode->pTemInfo);
    // The size tells who owns the buffer: non-zero means the copy made in TemNodeNew, or null,
    // which free accepts; with size 0 the pointer is still the caller's.
    if (pTemNode->pTemAttr->stUserBuffer.u32TemBufferSize != 0)
        free(pTemNode->pTemAttr->stUserBuffer.pTemBuffer);
    free(pTemNode->pTemAttr);
    free(pTemNode->pszName);
    free(pTemNode);
}

int TemOpen(const char *pStr, ST_TEM_ATTR stAttr)
{
    if (pStr == NULL) {
        TEM_ERR("pStr is NULL!!!");
        return -1;
    }
    // Held throughout, so two threads cannot open the same name at once.
    TEM_LIST_LOCK();
    if (TemFindNode(pStr) != NULL) {
        TEM_ERR("List exist: %s !!!\n", pStr);
        return -1;
    }
    ST_TEM_NODE *pTemNode = TemNodeNew(pStr, &stAttr);
    int s32Ret;
    // The new thread receives the node itself, so the node must be complete by now. The result is
    // kept in s32Ret because it is needed after the check.
    PTHREAD_CHECK((s32Ret = pthread_create(&pTemNode->pTemInfo->thread,
                                           &pTemNode->pTemAttr->thread_attr, _TemThreadMain,
                                           pTemNode)));
    if (s32Ret != 0) {
        // A node without its thread could never be closed; leave nothing behind.
        TemNodeFree(pTemNode);
        return -1;
    }
    // Linked only once the thread exists, so a node found by name has a thread that can be joined.
    TemListAddTail(&s_stTemList, &pTemNode->stNodeLink);
    return 0;
}

// Shuts a thread down in a fixed order: post the close event, join, unlink, free. The name stays
// listed until the unlink, so a TemOpen of the same name fails until then.
int TemClose(const char *pStr)
{
    ST_TEM_NODE *pTemNode = TemPost(pStr, E_TEM_CLOSE);
    if (pTemNode == NULL)
        return -1;
    // Joined without the list lock: the thread's remaining callbacks may send to other names,
    // which takes that lock and would deadlock if it were held here.
    PTHREAD_CHECK(pthread_join(pTemNode->pTemInfo->thread, NULL));
    KES_ASSERT(TemListEmpty(&pTemNode->stEventList));
    {
        // The inner scope releases the lock before the node is freed, and keeps it only for the
        // unlinking.
        TEM_LIST_LOCK();
        TemListDel(&pTemNode->stNodeLink);
    }
    TemNodeFree(pTemNode);
    return 0;
}

// Returns once the request is queued; the thread may not have begun monitoring yet. TemStop works
// the same way.
int TemStartMonitor(const char *pStr)
{
    return TemPost(pStr, E_TEM_START_MONITOR) != NULL ? 0 : -1;
}

int TemStop(const char *pStr)
{
    return TemPost(pStr, E_TEM_STOP) != NULL ? 0 : -1;
}

int TemSend(const char *pStr, ST_TEM_USER_DATA stUserData)
{
    // A null pointer is accepted with size 0, so an event can carry u32DataAmount alone or
    // nothing.
    if (pStr == NULL || (stUserData.pUserData == NULL && stUserData.u32UserDataSize != 0)) {
        TEM_ERR("pStr or pUserData is NULL!!!");
        return -1;
    }
    // Looked up before the copy is made, so an unknown name leaves no allocation behind.
    ST_TEM_NODE *pTemNode = TemFindByName(pStr);
    if (pTemNode == NULL)
        return -1;
    if (stUserData.u32UserDataSize != 0) {
        void *pCopy = malloc(stUserData.u32UserDataSize);
        KES_ASSERT(pCopy != NULL);
        memcpy(pCopy, stUserData.pUserData, stUserData.u32UserDataSize);
        // stUserData came by value, so replacing the pointer does not touch the caller's
        // structure, and the caller may reuse its buffer as soon as this returns.
        stUserData.pUserData = pCopy;
    }
    TemEventQueue(pTemNode, &pTemNode->pTemInfo->data_mutex, E_TEM_DATA, &stUserData);
    TemWake(pTemNode);
    return 0;
}
