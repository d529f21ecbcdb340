/*
 * Keeps answer bytes in order on a non-blocking socket by sending new data directly only while
 * nothing waits, and queueing the rest up to a limit.
 */
#include "rtsp_output.h"

#include <sys/socket.h>

#include <cerrno>

long RtspSendSome(int fd, const void *data, size_t len)
{
    ssize_t sent = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
        return long(sent);
    // These errors mean try again later, so they count as 0 bytes taken, not as a failure.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

RtspOutputResult RtspOutput(int fd, std::string *backlog, size_t limit, const void *data,
                            size_t len)
{
    const char *bytes = static_cast<const char *>(data);
    if (backlog->empty()) {
        const long sent = RtspSendSome(fd, bytes, len);
        if (sent < 0)
            return kRtspOutputFailed;
        bytes += sent;
        len -= size_t(sent);
    }
    if (len == 0)
        return kRtspOutputOk;
    // With a limit of 16384 and 16000 bytes waiting, an answer of 384 bytes still fits and one of
    // 385 does not.
    if (backlog->size() + len > limit)
        return kRtspOutputOverflow;
    backlog->append(bytes, len);
    return kRtspOutputOk;
}

bool RtspOutputFlush(int fd, std::string *backlog)
{
    if (backlog->empty())
        return true;
    const long sent = RtspSendSome(fd, backlog->data(), backlog->size());
    if (sent < 0)
        return false;
    backlog->erase(0, size_t(sent));
    return true;
}
