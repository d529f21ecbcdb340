// Software data flow between modules: the bookkeeping of senders and receivers
// (the records they pass are in stream_data.h).
#pragma once

#include <pthread.h>

#include "stream_data.h"

#include <cstdint>
#include <map>
#include <string>

class Sys;

// A receiver callback: (record, its size, the receiver's user pointer, the
// receiving input port). Runs on the sender's thread, holding the sender's lock.
typedef void (*ReceiverCallback)(void *data, unsigned int size, void *user,
                                 unsigned char port);

typedef struct {
    uint8_t inPort;  // the receiving module's input port
    bool started;    // data is delivered only while set
    ReceiverCallback callback;
    Sys *receiver;
    void *user;
} stReceiverInfo_t;

// One per output port that has receivers, kept by the feeding module.
typedef struct {
    Sys *source;
    uint32_t outPort;
    // Guards the receivers, their started flags, the started count and the
    // port's first-data flag; held while data is delivered.
    pthread_mutex_t lock;
    uint32_t startedReceivers;
    std::map<std::string, stReceiverInfo_t> receivers;  // by receiving input's section
} stSenderInfo_t;
