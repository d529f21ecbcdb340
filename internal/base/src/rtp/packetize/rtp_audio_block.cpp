#include "rtp_audio_block.h"

#include "rtp_fragment.h"
#include "rtp_pts.h"

namespace {

// One sample of each of the two channels the descriptions announce.
constexpr uint32_t kL16FrameBytes = 4;

}  // namespace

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

    // Each chunk is stamped with the time of its first sample: the chunks before
    // the last step the clock by the samples they hold (16-bit stereo), the last
    // by what is left of the block's increment, so the block as a whole still
    // steps by its measured increment.
    uint32_t left = inc;
    auto send = [&](const uint8_t *chunk, uint32_t size, bool last) {
        bool mark = !*audio_started;
        *audio_started = true;
        const uint32_t samples = size / kL16FrameBytes;
        const uint32_t chunk_inc = last ? left : (samples < left ? samples : left);
        left -= chunk_inc;
        sink->SendOne(chunk, size, kRtpPayloadL16, mark, chunk_inc);
    };
    for (uint32_t k = 0; k < full; ++k)
        send(data + k * kRtpMaxPayload, kRtpMaxPayload, rest == 0 && k + 1 == full);
    if (rest > 0)
        send(data + full * kRtpMaxPayload, rest, true);
}
