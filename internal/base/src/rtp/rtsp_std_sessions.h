// The standard RTSP server's sessions (RFC 2326 on port 554): each player that
// SETs UP the stream's tracks gets a session of its own, with the picture and
// sound of the broadcast sent to it alone, over UDP to its client ports or
// interleaved on its RTSP connection. The frames are packetized once, for the
// broadcast; each session writes its own RTP header (SSRC, sequence number,
// timestamp) in front of the same payloads. A session starts its picture at a
// key picture with its parameter sets, and never gets the broadcast's end tag.
//
// The sender threads hand every frame to RtspStdSendFrame; the RTSP thread sets
// sessions up, sends their sender reports, renews them on the player's requests
// and reports and ends them when their time-out passes. One lock guards the
// sessions and the connections' output, which media and answers share.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "rtp_session.h"

constexpr int kRtspStdPort = 554;
// The stream is 4 Mbit/s of picture and 1.5 Mbit/s of sound, 5.6 Mbit/s with
// headers; the broadcast and 16 sessions fill the box's 100 Mbit/s port to 95 %.
constexpr int kRtspStdMaxSessions = 16;
// Seconds a session lives without a request, or a report from its player.
constexpr int kRtspStdTimeoutS = 30;
constexpr int kRtspStdMaxConns = 64;
// Answer and media bytes a connection's socket has not taken; a connection whose
// output would grow past it is dropped, so that a player that does not read
// costs the others nothing.
constexpr size_t kRtspStdOutputLimit = 1024 * 1024;

enum { kStdAudio = 0, kStdVideo = 1, kStdTracks = 2 };
// Their names in the descriptions' a=control lines and the request URLs.
constexpr const char *kStdTrackName[kStdTracks] = {"track1", "track2"};

typedef struct {
    bool setup;
    bool tcp;
    uint8_t channel;      // interleaved RTP channel; RTCP on channel + 1
    sockaddr_in rtp;      // UDP destinations
    sockaddr_in rtcp;
    uint32_t ssrc;
    uint32_t clock;       // timestamp ticks per second
    uint16_t seq;         // the next packet's
    uint32_t timestamp;   // the next packet's
    uint32_t presented;   // where the presentation times put it (sound)
    bool playing;
    bool started;         // its first packet went out
    uint32_t packets;
    uint32_t octets;
    uint64_t anchorPts;   // the presentation time (us) of the frame stamped anchorTs
    uint32_t anchorTs;
    uint64_t lastReportMs;
} stRtspStdTrack_t;

typedef struct {
    bool used;
    uint32_t id;
    int conn;              // index of the connection that made it
    uint64_t lastSeenMs;   // monotonic
    stRtspStdTrack_t track[kStdTracks];
} stRtspStdSession_t;

typedef struct {
    int fd;               // -1: free
    sockaddr_in peer;
    std::string input;    // what makes no whole request yet
    std::string out;      // bytes its socket has not taken
    bool listed;          // its address is in ClientTableSegment
    bool dropped;         // its output failed or overflowed: it is to be closed
    const char *why;      // which of the two
} stRtspStdConn_t;

typedef struct {
    std::mutex lock;
    int listenFd;
    int rtpFd[kStdTracks];
    int rtcpFd[kStdTracks];
    uint16_t serverPort[kStdTracks];  // RTP; RTCP above it
    std::atomic<bool> segmenting[kStdTracks];  // segmented sends not refused yet on rtpFd
    stRtspStdConn_t conns[kRtspStdMaxConns];
    stRtspStdSession_t sessions[kRtspStdMaxSessions];
    std::atomic<int> playing[kStdTracks];  // sessions playing each track
} stRtspStdState_t;

stRtspStdState_t &RtspStd(void);

// Sends a frame's packets (picture: one encoded picture; sound: one block) to
// every session playing the track, with key set for a picture where a player may
// start, and the frame's presentation time (us). The packets are those the
// broadcast got, the end tag among them.
void RtspStdSendFrame(int track, const kes::rtp::RtpOutgoing *packets, size_t count, bool key,
                      uint64_t pts);

// With the lock held: queues or sends bytes on connection index; false when the
// connection overflowed (it is then marked dropped).
bool RtspStdWrite(int index, const uint8_t *data, size_t len);

// With the lock held: the sender reports that are due (every five seconds a
// started track), each to its session's RTCP port or channel. Each report
// maps the wall clock to the track's timestamps through the presentation times,
// which picture and sound share, so that a player can put them side by side.
void RtspStdSendReports(uint64_t nowMs);

// A session id as the Session header carries it: eight hex digits.
std::string RtspStdHex(uint32_t id);
// With the lock held: the session a Session header names (its id, before any
// ";timeout"), or null.
stRtspStdSession_t *RtspStdFindSession(const std::string &header);
// With the lock held: ends the session (its tracks stop at once), saying why.
void RtspStdEndSession(stRtspStdSession_t &session, const char *why);
