// The RTSP server's table of accepted connections: dense from entry 0 in accept
// order, each with its peer's address (listed in ClientTableSegment while the
// segment has room), the time of its last request and the answer bytes its socket
// has not taken yet. Only the thread "RtpSessionAccept" uses it (and Deinit once
// that thread has ended).
//
// Every socket is non-blocking: an answer goes out as far as the socket takes it
// and the rest waits in the connection's own backlog, at most kRtspOutputLimit
// bytes; a connection whose backlog would grow past that is dropped, so a player
// that does not read cannot hold up the answers to the others.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRtspOutputLimit = 16384;

// Lists a player's address in ClientTableSegment when the segment has room (else
// logs that it has none); true when listed. Both RTSP servers list each of their
// connections from its accept, and take it out when the connection goes.
bool RtspListClient(uint32_t address);
// Takes out the newest entry of address (one listed connection's own).
void RtspUnlistClient(uint32_t address);

// Adds an accepted connection and lists its address in the segment when there is
// room (else says so). Its index, or -1 when the table is full.
int RtspAddConnection(int fd, uint32_t address);
// Removes the connection at index: closes it, takes its own address out of the
// segment and moves the later connections down one place.
void RtspRemoveConnection(int index);
// The index of fd's connection, or -1.
int RtspFindConnection(int fd);
// For a newcomer from address while the table is full: the index of the
// connection to give up, the longest idle one of the host that holds the most
// connections (the newcomer counted with its host); -1 when every host holds one
// connection, and the newcomer is refused.
int RtspChooseEvicted(uint32_t address);

// Sends an answer on fd's connection, or queues what the socket does not take
// now. A descriptor outside the table gets one send that does not wait. False
// when the connection is to be dropped (its backlog would pass the limit, or its
// socket failed); it is then marked dropped.
bool RtspSendAnswer(int fd, const char *data, size_t len);
// Sends what waits in the backlog of the connection at index; false when its
// socket failed.
bool RtspFlushConnection(int index);

// The live connections whose addresses are listed, on the console.
void RtspPrintClients(void);
