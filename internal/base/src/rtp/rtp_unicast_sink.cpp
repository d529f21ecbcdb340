#include "rtp_unicast_sink.h"

#include "rtsp_std_sessions.h"

RtpUnicastSink::RtpUnicastSink(RtpPacketSink *broadcast, int track)
    : broadcast_(broadcast), track_(track), keep_(RtspStd().playing[track] > 0)
{
}

void RtpUnicastSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type,
                             bool mark, uint32_t timestamp_inc)
{
    broadcast_->SendOne(payload, len, payload_type, mark, timestamp_inc);
    if (!keep_)
        return;
    // The packetizer writes the next fragment's header over this payload's end.
    offsets_.push_back(payloads_.size());
    payloads_.insert(payloads_.end(), payload, payload + len);
    packets_.push_back({nullptr, len, payload_type, mark, timestamp_inc});
}

void RtpUnicastSink::Flush(bool key, uint64_t pts)
{
    if (packets_.empty())
        return;
    for (size_t i = 0; i < packets_.size(); ++i)
        packets_[i].payload = payloads_.data() + offsets_[i];
    RtspStdSendFrame(track_, packets_.data(), packets_.size(), key, pts);
    packets_.clear();
    offsets_.clear();
    payloads_.clear();
}
