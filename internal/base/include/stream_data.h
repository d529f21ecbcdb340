// The records a sender hands to the receivers of an output port: one frame, one
// encoded frame or one block of audio, with addresses into buffers of the media
// library. Plain and self-contained, so that the box's layout can be checked
// without the rest of the framework.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

// Checked where pointers are 32-bit, as on the box; elsewhere the pointers widen
// the record and its size is what is handed over.
static_assert(sizeof(void *) != 4 || sizeof(stStreamData_t) == 48,
              "the data record is twelve words on the box");
static_assert(offsetof(stStreamData_t, format) == 4, "word 1");
static_assert(offsetof(stStreamData_t, width) == 8, "word 2");
static_assert(offsetof(stStreamData_t, height) == 12, "word 3");
static_assert(offsetof(stStreamData_t, plane0) == 24 && offsetof(stStreamData_t, packCount) == 24 &&
                  offsetof(stStreamData_t, dataLength) == 24,
              "word 6");
static_assert(sizeof(void *) != 4 || offsetof(stStreamData_t, plane1) == 28, "word 7");
static_assert(sizeof(void *) != 4 || offsetof(stStreamData_t, pts) == 32, "words 8 and 9");
static_assert(sizeof(void *) != 4 || (offsetof(stStreamData_t, packs) == 40 &&
                                      offsetof(stStreamData_t, audioData) == 40),
              "word 10");
static_assert(sizeof(void *) != 4 || offsetof(stStreamData_t, reserved1) == 44, "word 11");
static_assert(sizeof(void *) != 4 || sizeof(stStreamPack_t) == 12,
              "a pack entry is three words on the box");
static_assert(offsetof(stStreamPack_t, endOfFrame) == 4, "the end-of-frame flag follows the length");
static_assert(sizeof(void *) != 4 || offsetof(stStreamPack_t, data) == 8,
              "the pack's address is its third word");

