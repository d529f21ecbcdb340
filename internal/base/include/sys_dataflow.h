// Software data flow between modules: the records a sender hands to the receivers
// of an output port, and the sender and receiver bookkeeping.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>

class Sys;

// A receiver callback: (record, its size, the receiver's user pointer, the
// receiving input port). Runs on the sender's thread, holding the sender's lock.
typedef void (*ReceiverCallback)(void *data, unsigned int size, void *user,
                                 unsigned char port);

// One pack of an encoded frame.
typedef struct {
    uint32_t length;
    uint8_t endOfFrame;
    uint8_t *data;
} stStreamPack_t;

// The record handed to receivers; every address points into a buffer of the
// media library that is given back once the callbacks have returned. Twelve
// 32-bit words on the box, where pointers are 32-bit:
//
//   word  raw video     encoded video      audio
//   0     kind 0        kind 1             kind 2
//   1     pixel format  encoder type       0
//   2     width         0                  sample rate
//   3     height        0                  bit width
//   6     plane 0       pack count         sample bytes
//   7     plane 1 (NV12)
//   8, 9                time stamp of the first pack / of the frame
//   10                  pack table         sample data
typedef struct {
    uint32_t streamType;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t reserved0[2];
    union {
        void *plane0;
        uint32_t packCount;
        uint32_t dataLength;
    };
    void *plane1;
    uint64_t pts;
    union {
        stStreamPack_t *packs;
        void *audioData;
    };
    uint32_t reserved1;
} stStreamData_t;

static_assert(sizeof(void *) != 4 || sizeof(stStreamData_t) == 48,
              "the data record is twelve words on the box");
static_assert(sizeof(void *) != 4 || sizeof(stStreamPack_t) == 12,
              "a pack entry is three words on the box");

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
