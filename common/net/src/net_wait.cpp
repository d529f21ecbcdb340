/*
 * Wraps poll so that a signal does not cut a wait short, by measuring against a fixed monotonic
 * deadline; the single-descriptor form builds on the array form.
 */
#include "net_wait.h"

#include <cerrno>
#include <poll.h>
#include <time.h>

namespace {

long long NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int NetWaitFds(struct pollfd *fds, unsigned count, int timeoutMs)
{
    const long long deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
    int wait = timeoutMs;
    for (;;) {
        int ready = poll(fds, count, wait);
        if (ready >= 0 || errno != EINTR)
            return ready;
        if (timeoutMs >= 0) {
            long long left = deadline - NowMs();
            // Of 500 ms with 200 gone, 300 are still waited for; past the deadline, 0 polls once
            // more without blocking.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

int NetWaitFd(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int ready = NetWaitFds(&p, 1, timeoutMs);
    if (ready <= 0)
        return ready;
    // poll reports POLLERR, POLLHUP and POLLNVAL unasked, so a ready entry need not carry a
    // requested event.
    return (p.revents & events) ? 1 : -1;
}
