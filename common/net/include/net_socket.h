// Plain socket helpers over BSD sockets, IPv4 only.
//
// Descriptors are plain ints. A variable that holds no socket holds -1 (after
// NetCloseFd) or 0 (never opened), so every helper that takes a socket treats a
// value of 0 or less as "no socket" and fails without touching anything.
// Results: 0 on success and -1 on failure unless said otherwise.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

// kind 1: TCP stream socket; any other kind: UDP datagram socket.
// Returns the descriptor or -1.
int NetCreateSocket(int kind);

// Sets SO_REUSEADDR, SO_SNDTIMEO, SO_RCVTIMEO, SO_SNDBUF and SO_RCVBUF, each only
// when its value is non-zero (timeouts in milliseconds), and always a zero-time
// SO_LINGER so that close resets the connection. Every option is attempted even
// after one fails; the linger option does not count towards the result.
int NetSetSockOpts(int sock, int reuse, int sendTimeoutMs, int recvTimeoutMs,
                   int sendBufSize, int recvBufSize);

// Binds to an address given in host byte order (0 = any) after NetSetSockOpts
// with only the reuse flag set.
int NetBindAny(int sock, uint32_t addr, uint16_t port);

// As NetBindAny, the address given as dotted text.
int NetBindAddr(int sock, uint16_t port, const char *addr);

// Listens with the given backlog, or with the value of the environment variable
// LISTENQ when it is set.
int NetListen(int sock, int backlog);

// Closes the descriptor held in *fd and stores -1 there. A null pointer or a
// variable holding no socket gives -1 and changes nothing.
int NetCloseFd(int *fd);

// Allows sending to broadcast addresses; returns setsockopt's result.
int ZQ_Set_Sock_BoardCast(int sock);

// Sends all of data to addr, retrying up to three times in all (1 ms apart) when
// the socket would block or the call is interrupted. Returns len when everything
// went, -1 on failure, 0 when there was nothing to send (no socket, no data, no
// length or no address).
int NetSendToRetry(int sock, const void *data, int len, const struct sockaddr_in *addr);
