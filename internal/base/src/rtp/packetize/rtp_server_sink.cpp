#include "rtp_server_sink.h"

#include <poll.h>

#include "kes_macros.h"
#include "net_wait.h"

namespace {

// A batch is full at the session's limit or when the payloads fill this much: a
// whole frame of the usual 1444-byte packets.
const size_t kBatchBytes = kes::rtp::RtpSession::kRtpMaxBatch * 1444;

}  // namespace

RtpServerSink::RtpServerSink(JRTPServer *server, pthread_mutex_t *send_lock)
    : server_(server), sendLock_(send_lock)
{
    payloads_.reserve(kBatchBytes);
    packets_.reserve(kes::rtp::RtpSession::kRtpMaxBatch);
    offsets_.reserve(kes::rtp::RtpSession::kRtpMaxBatch);
}

RtpServerSink::~RtpServerSink() { Flush(); }

void RtpServerSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                            uint32_t timestamp_inc)
{
    if (!packets_.empty() && payloads_.size() + len > kBatchBytes)
        Flush();
    // The payload pointers are set at the send, when payloads_ no longer moves.
    offsets_.push_back(payloads_.size());
    packets_.push_back({nullptr, len, payload_type, mark, timestamp_inc});
    payloads_.insert(payloads_.end(), payload, payload + len);
    if (packets_.size() == kes::rtp::RtpSession::kRtpMaxBatch)
        Flush();
}

void RtpServerSink::Flush()
{
    if (packets_.empty())
        return;
    for (size_t i = 0; i < packets_.size(); ++i)
        packets_[i].payload = payloads_.data() + offsets_[i];
    PTHREAD_CHECK(pthread_mutex_lock(sendLock_));
    if (NetWaitFd(server_->JrtpGetRtpSocket(), POLLOUT, -1) == 1)
        server_->JrtpSendPackets(packets_.data(), packets_.size());
    PTHREAD_CHECK(pthread_mutex_unlock(sendLock_));
    packets_.clear();
    offsets_.clear();
    payloads_.clear();
}
