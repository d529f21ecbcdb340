// The port model of a module: its identity, its input and output ports, and the
// references between ports that make up the pipeline graph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Stream kinds, shared by stream descriptions and data records.
enum : uint32_t {
    E_STREAM_VIDEO_RAW = 0,
    E_STREAM_VIDEO_CODEC = 1,
    E_STREAM_AUDIO = 2,
};

// What a port currently carries. Raw video: the library's pixel format; encoded
// video: 12 H.264, 13 H.265, 14 JPEG; audio: format 0, width = sample rate,
// height = bit width.
typedef struct {
    uint32_t streamType;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
} stStreamInfo_t;

// One port of another module.
typedef struct {
    std::string name;  // section name of the other module
    unsigned int port;
    unsigned int frameRate;
} stModInfo_t;

typedef struct {
    std::string name;  // section name of the input port
    unsigned int port;
    unsigned int frameRate;
    unsigned int bindType;   // for the hardware bind
    unsigned int bindParam;  // for the hardware bind
    stModInfo_t prev;        // the output that feeds this input
} stModInputInfo_t;

typedef struct {
    std::string name;  // section name of the output port, also its sender thread's name
    unsigned int port;
    unsigned int frameRate;
    // 0 until the port's sender has delivered its first data since it last started;
    // guarded by that sender's lock.
    unsigned int firstDataSent;
    stStreamInfo_t streamInfo;
    std::vector<stModInfo_t> next;  // every input this port feeds
} stModOutputInfo_t;

typedef struct {
    std::string name;  // INI section name
    int modId;         // selects the class; the library's module id in hardware binds
    unsigned int chnId;
    unsigned int devId;
} stModDesc_t;
