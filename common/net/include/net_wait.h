// Waiting for a descriptor to become ready, the one way the box's programs do it.
//
// poll rather than select, so a descriptor numbered past FD_SETSIZE works; a signal
// that interrupts the wait does not end it early: the wait goes on for what is left
// of the time-out.
#pragma once

// Waits until one of the events (POLLIN, POLLOUT, ...) is ready on fd, or for
// timeoutMs milliseconds (a negative time-out waits without limit).
// Returns 1 when ready, 0 on time-out, -1 on an error or when the descriptor
// reports an error or hang-up instead of the events asked for.
int NetWaitFd(int fd, short events, int timeoutMs);

// The same over several descriptors: fills each entry's revents as poll does.
// Returns the number of ready entries, 0 on time-out, -1 on an error.
struct pollfd;
int NetWaitFds(struct pollfd *fds, unsigned count, int timeoutMs);
