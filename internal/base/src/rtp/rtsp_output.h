// Output of a non-blocking RTSP connection, for both servers: what its socket
// does not take now waits in the connection's backlog, which is bounded, so a
// player that does not read cannot hold up anyone else.
#pragma once

#include <cstddef>
#include <string>

enum RtspOutputResult {
    kRtspOutputOk = 0,        // sent, or queued behind the backlog
    kRtspOutputFailed = -1,   // the socket failed
    kRtspOutputOverflow = -2, // the backlog would pass its limit; nothing was queued
};

// Sends data on fd after what waits in backlog, queueing what the socket does
// not take now.
RtspOutputResult RtspOutput(int fd, std::string *backlog, size_t limit, const void *data,
                            size_t len);
// Sends what waits in backlog as far as the socket takes it; false when the
// socket failed.
bool RtspOutputFlush(int fd, std::string *backlog);
// One send that does not wait: the bytes the socket took, 0 when it is full, -1
// when it failed.
long RtspSendSome(int fd, const void *data, size_t len);
