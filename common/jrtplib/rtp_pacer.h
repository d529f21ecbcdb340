// How fast a run of RTP datagrams leaves: after a first burst, no faster than a
// rate. A key picture of a few hundred kilobytes handed over at once would reach a
// player at the full line rate of the box's port (100 Mbit/s), faster than a
// default receive buffer of about 200 KB can hold while the player is busy for a
// moment (decoding a picture, taking a new picture size); paced, the buffer covers
// tens of milliseconds of such a pause instead of a few.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kes::rtp {

class RtpPacer {
public:
    // Datagrams of one picture go at once up to burstBytes, then at bytesPerSecond.
    RtpPacer(double bytesPerSecond, size_t burstBytes);

    // Waits until bytes more may leave, and counts them as gone.
    void Wait(size_t bytes);

private:
    double nsPerByte_;
    int64_t burstNs_;
    int64_t dueNs_ = 0;   // when what was counted has left at the rate
};

}  // namespace kes::rtp
