// Thread/event manager: named worker threads, each with its own event queue and an
// optional monitor callback that it runs periodically or continuously. Other
// threads address a worker by its name; the name is also the Linux thread name
// (the kernel keeps its first 15 characters), which is how the supervisor finds
// the pipeline's threads in the process tree.
//
// Every function returns 0 on success and -1 on failure.
#pragma once

#include <pthread.h>

#include <cstdint>

// A buffer handed to the callbacks.
typedef struct {
    void *pTemBuffer;
    uint32_t u32TemBufferSize;
} ST_TEM_BUFFER;

// The data of one event. u32DataAmount is added to the queue's data total (which
// the data limit watches) and otherwise passed through untouched.
typedef struct {
    void *pUserData;
    uint32_t u32UserDataSize;
    uint32_t u32DataAmount;
} ST_TEM_USER_DATA;

typedef void *(*TemMonitorFunc)(ST_TEM_BUFFER stUserBuffer);
typedef void *(*TemEventFunc)(ST_TEM_BUFFER stUserBuffer, ST_TEM_USER_DATA stUserData);

typedef struct {
    // Used to create the thread; an all-zero value gives the default attributes.
    pthread_attr_t thread_attr;
    // Monitor period while monitoring; 0 runs the monitor callback back to back.
    uint32_t u32MonitorPeriodMs;
    TemMonitorFunc fpMonitor;  // may be null
    TemEventFunc fpEvent;      // called for each data event; may be null
    TemEventFunc fpDrop;       // called instead for events inside a drop window; may be null
    // Handed to every callback. With a non-zero size TEM keeps a private copy, which
    // the callbacks share; with size 0 the pointer is handed on as given.
    ST_TEM_BUFFER stUserBuffer;
    uint32_t u32MaxEventCount;  // queue length limit, when bCountLimit is set
    uint32_t u32MaxDataTotal;   // data total limit, when bDataLimit is set
    uint8_t bDataLimit;
    uint8_t bCountLimit;
    // Restart the monitor period whenever an event wakes a periodic thread.
    uint8_t bRestartWait;
} ST_TEM_ATTR;

// Creates the named thread, idle (not monitoring). Fails when the name is open.
int TemOpen(const char *pStr, ST_TEM_ATTR stAttr);
// Lets the thread handle every queued event, ends it and frees the node. Must not
// be called from the thread's own callbacks, nor while another thread sends to it.
int TemClose(const char *pStr);
// Starts monitoring: periodic with a non-zero period, free-running with period 0.
int TemStartMonitor(const char *pStr);
// Stops monitoring; events are still handled.
int TemStop(const char *pStr);
// Queues a data event. A non-zero size is copied now and freed after the callback
// returns; with size 0 the pointer reaches the callback as given.
int TemSend(const char *pStr, ST_TEM_USER_DATA stUserData);
