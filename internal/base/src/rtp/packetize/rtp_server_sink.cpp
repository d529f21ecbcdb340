#include "rtp_server_sink.h"

#include <poll.h>

#include "kes_macros.h"
#include "net_wait.h"

void RtpServerSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                            uint32_t timestamp_inc)
{
    PTHREAD_CHECK(pthread_mutex_lock(sendLock_));
    if (NetWaitFd(server_->JrtpGetRtpSocket(), POLLOUT, -1) == 1)
        server_->JrtpSendPacket(payload, len, payload_type, mark, timestamp_inc);
    PTHREAD_CHECK(pthread_mutex_unlock(sendLock_));
}
