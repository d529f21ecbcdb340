#include "rtp_server_sink.h"

#include <cerrno>
#include <poll.h>

#include "kes_macros.h"

void RtpServerSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                            uint32_t timestamp_inc)
{
    PTHREAD_CHECK(pthread_mutex_lock(sendLock_));
    // poll rather than select: a descriptor number above FD_SETSIZE must not
    // overrun an fd_set.
    pollfd p{server_->JrtpGetRtpSocket(), POLLOUT, 0};
    int ready;
    do {
        ready = poll(&p, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1 && (p.revents & POLLOUT))
        server_->JrtpSendPacket(payload, len, payload_type, mark, timestamp_inc);
    PTHREAD_CHECK(pthread_mutex_unlock(sendLock_));
}
