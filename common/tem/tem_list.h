// Intrusive doubly linked list, used for the event queues and the node list.
#pragma once

#include <cstddef>

// Links records into circular lists through a link embedded in each record, so linking allocates
// nothing. The head is a bare link without a record; it must pass through TemListInit first, and
// the list is empty while the head points to itself.
typedef struct ST_TEM_LIST {
    struct ST_TEM_LIST *pPrev;
    struct ST_TEM_LIST *pNext;
} ST_TEM_LIST;

#define TEM_LIST_ENTRY(pLink, type, member) \
    ((type *)((char *)(pLink) - offsetof(type, member)))

static inline void TemListInit(ST_TEM_LIST *pHead)
{
    pHead->pPrev = pHead;
    pHead->pNext = pHead;
}

static inline bool TemListEmpty(const ST_TEM_LIST *pHead)
{
    return pHead->pNext == pHead;
}

static inline void TemListInsert(ST_TEM_LIST *pLink, ST_TEM_LIST *pPrev, ST_TEM_LIST *pNext)
{
    pLink->pPrev = pPrev;
    pLink->pNext = pNext;
    pPrev->pNext = pLink;
    pNext->pPrev = pLink;
}

static inline void TemListAddHead(ST_TEM_LIST *pHead, ST_TEM_LIST *pLink)
{
    TemListInsert(pLink, pHead, pHead->pNext);
}

static inline void TemListAddTail(ST_TEM_LIST *pHead, ST_TEM_LIST *pLink)
{
    TemListInsert(pLink, pHead->pPrev, pHead);
}

static inline void TemListDel(ST_TEM_LIST *pLink)
{
    pLink->pPrev->pNext = pLink->pNext;
    pLink->pNext->pPrev = pLink->pPrev;
    // Linked to itself, a second delete touches only this link, not its former neighbours.
    TemListInit(pLink);
}
