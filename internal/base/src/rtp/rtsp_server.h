// The RTSP server on TCP port 6554, run by the thread "RtpSessionAccept": it lets
// players find the broadcast stream, keeps their connections in a table, lists
// their addresses in ClientTableSegment and refreshes the LAN client list on
// every new connection. With PLAY_SEND set, the first PLAY starts the media flow.
#pragma once

#include "rtsp_answers.h"
#include "tem.h"

// Opens the listening socket (any address, port 6554, backlog 250); 0, or -1
// after logging why. The connection table starts empty.
int RtspOpenListener(void);
// Closes every table connection; the listening socket stays open.
void RtspCloseConnections(void);

// TEM monitor, every 20 ms: answers the requests that are waiting, sends what
// waits in the connections' backlogs, then accepts every connection waiting. A
// player that closes its connection (or whose socket fails) leaves the table. The
// buffer is the picture sender's stRtpRefInfo_t. Returns null.
void *Sesseion_AcceptMonitor(ST_TEM_BUFFER stBuf);

// What the answers announce: the box's addresses and the stream's ports now.
stRtspAnswerInfo_t RtspAnswerInfo(void);

// Answers one request on fd: -1 for a null text, 0 OPTIONS or unrecognised (no
// answer), 1 DESCRIBE, 2 SETUP, 3 PLAY, 4 TEARDOWN (the connection is then
// closed and leaves the table).
int rtp_pease_msg(const char *text, int fd);

// SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT in this order; 0, or -1
// at the first that fails (said with perror).
int SetTcpKeepAlive(int fd, int idle, int interval, int count);
