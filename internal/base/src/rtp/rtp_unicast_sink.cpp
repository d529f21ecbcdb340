/*
 * Passes each packet to the broadcast at once and copies it into per-thread buffers, from which
 * Flush hands the whole frame to the standard sessions.
 */
#include "rtp_unicast_sink.h"

#include "rtsp_std_sessions.h"

RtpUnicastSink::Kept &RtpUnicastSink::KeptOf(int track)
{
    thread_local Kept kept[kStdTracks];
    return kept[track];
}

// keep_ is read once here, so a session that starts playing mid-frame waits for the next frame.
RtpUnicastSink::RtpUnicastSink(RtpPacketSink *broadcast, int track)
    : broadcast_(broadcast), track_(track), keep_(RtspStd().playing[track] > 0),
      kept_(KeptOf(track))
{
}

RtpUnicastSink::~RtpUnicastSink() { Clear(); }

void RtpUnicastSink::Clear()
{
    kept_.packets.clear();
    kept_.offsets.clear();
    kept_.payloads.clear();
}

void RtpUnicastSink::SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type,
                             bool mark, uint32_t timestamp_inc)
{
    broadcast_->SendOne(payload, len, payload_type, mark, timestamp_inc);
    if (!keep_)
        return;
    // The packetizer writes the next fragment's header over this payload's end.
    kept_.offsets.push_back(kept_.payloads.size());
    kept_.payloads.insert(kept_.payloads.end(), payload, payload + len);
    // The pointer stays null until Flush, because payloads may move as it grows: payloads of 1400
    // and 300 bytes get offsets 0 and 1400, resolved once both are in.
    kept_.packets.push_back({nullptr, len, payload_type, mark, timestamp_inc});
}

void RtpUnicastSink::Flush(bool key, uint64_t pts)
{
    if (kept_.packets.empty())
        return;
    for (size_t i = 0; i < kept_.packets.size(); ++i)
        kept_.packets[i].payload = kept_.payloads.data() + kept_.offsets[i];
    RtspStdSendFrame(track_, kept_.packets.data(), kept_.packets.size(), key, pts);
    Clear();
}
