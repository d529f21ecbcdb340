// The Rtp module's process-wide state: the system runs exactly one Rtp object,
// and its sender threads, the RTSP thread and the receiver callback all meet
// here. The stream records and the pools are guarded by the pool mutex
// (rtp_pool.h); the play state is read and written by several threads without
// that lock, so each of its fields is atomic.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "port_config.h"
#include "segments.h"

class JRTPServer;
class Rtp;

// The only stream the sessions and the sender threads serve.
constexpr char kRtpMainStream[] = "rtp_main_stream";
constexpr int kRtspMaxConnections = 255;
constexpr size_t kRtpAddrTextSize = 32;

// The module's own settings, each kept in 8 bits: a missing key (-1) reads as 255.
typedef struct {
    uint8_t keepAlive;      // KEEP_AlIVE
    uint8_t keepAliveIdle;  // KEEP_AlIVE_IDLE, seconds
    uint8_t keepAliveIntv;  // KEEP_AlIVE_INTV, seconds
    uint8_t playSend;       // PLAY_SEND: the flow starts at the first PLAY
    uint8_t saveVideo;      // SAVE_VIDEO: frames 600 to 1200 of port 0 into a file
    uint8_t debugRtp;       // DEBUG_RTP: every RTSP answer also on the console
} stRtpSettings_t;

// One stream name's inputs and sessions.
typedef struct {
    uint32_t uintVideoType;  // 12 H.264, 13 H.265, 14 JPEG
    uint32_t uintVideoInPortId;
    uint32_t uintVideoInFps;
    int32_t intHasPcmData;   // 1: an audio input belongs to the stream
    uint32_t uintAuidioInPortId;
    uint32_t uintAudioSampleRate;
    uint32_t uintAudioChannel;
    uint32_t uintAudioSoundMode;
    uint32_t uintAudioBitWidth;
    Rtp *owner;
    JRTPServer *videoServer;
    JRTPServer *audioServer;
} stRtpInfo_t;

// One consumer's place in the pools: entries up to lastSeq are taken.
typedef struct {
    stRtpInfo_t *info;
    uint32_t lastSeq;
} stRtpRefInfo_t;

// Where the flow stands. The reference time is the time of day in microseconds.
typedef struct {
    std::atomic<uint64_t> playRefUs;
    std::atomic<bool> videoStarted;
    std::atomic<bool> audioStarted;
    std::atomic<uint64_t> lastVideoPts;
    std::atomic<uint64_t> lastAudioPts;
    std::atomic<uint32_t> audioTickCarry;  // millionths of a sound clock tick
} stRtpPlayState_t;

// One accepted RTSP connection (non-blocking).
typedef struct {
    int fd;
    uint32_t address;        // the peer's, first octet in the lowest byte
    bool listed;             // the address went into the client table segment
    uint64_t lastRequestMs;  // monotonic; the accept counts as the first request
    bool dropped;            // its answers could not drain: it is to leave
    std::string pending;     // answer bytes its socket has not taken yet
    std::string input;       // what it sent that makes no whole request yet
} stRtspConn_t;

// The RTSP connections in accept order, dense from entry 0.
typedef struct {
    int listenFd;
    stRtspConn_t conns[kRtspMaxConnections];
    uint8_t count;
    ClientTableSegment *clients;
    bool changed;  // connections came or went since the listing was last made
} stRtspConnState_t;

typedef struct {
    stRtpSettings_t settings;
    stMediaPortConfig_t ports;
    char ownAddr[kRtpAddrTextSize];
    char broadcastAddr[kRtpAddrTextSize];
    uint32_t audioSampleRate;
    uint32_t sessionId;  // the picture session's SSRC, the RTSP session id
    uint32_t describedParamSets;  // the parameter sets' generation main_stream.sdp holds
    stRtpPlayState_t play;
    stRtspConnState_t conn;
    // By stream name; written before the threads run, read under the pool mutex.
    std::map<std::string, stRtpInfo_t> streams;
    // [0] the RTSP thread and the picture sender, [1] the sound sender.
    stRtpRefInfo_t readers[2];
    FILE *saveFile;
    uint16_t savedFrames;  // frame ends seen on port 0 while SAVE_VIDEO is set
} stRtpGlobal_t;

stRtpGlobal_t &RtpGlobal(void);

// The time of day in microseconds.
uint64_t RtpNowUs(void);
// The monotonic clock in milliseconds.
uint64_t RtpMonotonicMs(void);
