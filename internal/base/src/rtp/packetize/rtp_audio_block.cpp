/*
 * Cuts a block of PCM into payloads of at most kRtpMaxPayload bytes and sends them in order. The
 * block's whole tick increment rides on its last packet, the others carry 0. An empty block
 * returns before the timing state is touched.
 */
#include "rtp_audio_block.h"

#include "rtp_fragment.h"
#include "rtp_pts.h"

void rtp_send_audio_block(RtpPacketSink *sink, const uint8_t *data, uint32_t len, uint64_t pts,
                          uint64_t *last_pts, uint32_t *tick_carry, uint32_t rate,
                          bool *audio_started)
{
    if (len == 0)
        return;
    uint32_t full = len / kRtpMaxPayload;
    uint32_t rest = len % kRtpMaxPayload;
    uint32_t inc = rtp_carried_ticks(pts, *last_pts, rate, tick_carry);
    *last_pts = pts;

    auto send = [&](const uint8_t *chunk, uint32_t size, uint32_t chunk_inc) {
        bool mark = !*audio_started;
        *audio_started = true;
        sink->SendOne(chunk, size, kRtpPayloadL16, mark, chunk_inc);
    };
    // Without a remainder the last full chunk carries the increment.
    for (uint32_t k = 0; k < full; ++k)
        send(data + k * kRtpMaxPayload, kRtpMaxPayload, rest == 0 && k + 1 == full ? inc : 0);
    if (rest > 0)
        send(data + full * kRtpMaxPayload, rest, inc);
}
