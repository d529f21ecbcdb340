#include "rtp_server_sink.h"

#include <poll.h>

#include <cstring>

#include "kes_macros.h"
#include "net_wait.h"

RtpServerSink::RtpServerSink(JRTPServer *server, pthread_mutex_t *send_lock)
    : server_(server), sendLock_(send_lock)
{
    packets_.reserve(kes::rtp::RtpSession::kRtpMaxBatch);
}

RtpServerSink::~RtpServerSink() { Flush(); }

void RtpServerSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                            uint32_t timestamp_inc)
{
    const uint32_t tail = len < kRtpTailBytes ? len : kRtpTailBytes;
    uint8_t *kept = tails_[packets_.size()];
    memcpy(kept, payload + len - tail, tail);
    packets_.push_back({payload, len - tail, payload_type, mark, timestamp_inc, kept, tail});
    if (packets_.size() == kes::rtp::RtpSession::kRtpMaxBatch)
        Flush();
}

void RtpServerSink::Flush()
{
    if (packets_.empty())
        return;
    PTHREAD_CHECK(pthread_mutex_lock(sendLock_));
    if (NetWaitFd(server_->JrtpGetRtpSocket(), POLLOUT, -1) == 1)
        server_->JrtpSendPackets(packets_.data(), packets_.size());
    PTHREAD_CHECK(pthread_mutex_unlock(sendLock_));
    packets_.clear();
}
