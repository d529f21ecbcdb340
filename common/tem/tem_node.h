// TEM's own records: the node of one open name, its synchronisation record and its
// event queue. Private to common/tem and its tests.
#pragma once

#include <cstdio>

#include "tem.h"
#include "tem_list.h"

// Bad-argument messages carry the function and line that saw them.
#define TEM_ERR(fmt, ...)                                   \
    do {                                                    \
        printf("[TEM][%s][%d]", __func__, __LINE__);        \
        printf(fmt, ##__VA_ARGS__);                         \
    } while (0)

enum {
    E_TEM_DATA = 1,
    E_TEM_DROP_BEGIN = 2,
    E_TEM_DROP_END = 3,
    E_TEM_CLOSE = 4,
    E_TEM_START_MONITOR = 5,
    E_TEM_STOP = 7,
};

// Result of queueing a data event that opened a drop window.
#define TEM_QUEUE_OVERFLOW 255

typedef struct {
    pthread_mutex_t mutex;       // the thread's waiting; held through its timed phase
    pthread_mutex_t data_mutex;  // the event queue, its count and its data total
    pthread_cond_t cond;         // on CLOCK_MONOTONIC
    pthread_t thread;
    pthread_condattr_t cond_attr;
    pthread_mutexattr_t mutex_attr;
    pthread_mutexattr_t data_mutex_attr;
} ST_TEM_INFO;

typedef struct {
    uint32_t u32EventId;
    ST_TEM_USER_DATA stUserData;
    ST_TEM_LIST stLink;
} ST_TEM_EVENT;

typedef struct {
    char *pszName;
    ST_TEM_ATTR *pTemAttr;
    ST_TEM_INFO *pTemInfo;
    uint32_t u32DataTotal;
    uint32_t u32EventCount;
    ST_TEM_LIST stEventList;
    ST_TEM_LIST stNodeLink;
    uint32_t u32MaxEventCount;  // 0 unless the count limit is enabled
    uint32_t u32MaxDataTotal;   // 0 unless the data limit is enabled
    uint8_t bCountLimit;
    uint8_t bDataLimit;
} ST_TEM_NODE;

// Appends an event (pstUserData may be null for control events). A data event
// that takes the queue over an enabled limit opens a drop window around the whole
// queue and gives TEM_QUEUE_OVERFLOW. -1 on a null node or mutex.
int TemEventQueue(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex, uint32_t u32EventId,
                  const ST_TEM_USER_DATA *pstUserData);
// Removes the first event into *pstData. 0 when one was taken, -1 when the queue
// is empty or an argument is null.
int TemEventTake(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex, ST_TEM_EVENT *pstData);
// Whether an event waits in the queue.
bool TemEventPending(ST_TEM_NODE *pTemNode, pthread_mutex_t *pdata_mutex);

// Body of every TEM thread; the argument is its node.
void *_TemThreadMain(void *pArg);
