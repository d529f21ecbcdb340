// How fast a run of RTP datagrams leaves: after a first burst, no faster than a
// rate. A key picture of a few hundred kilobytes handed over at once would reach a
// player at the full line rate of the box's port (100 Mbit/s), faster than a
// default receive buffer of about 200 KB can hold while the player is busy for a
// moment (decoding a picture, taking a new picture size); paced, the buffer covers
// tens of milliseconds of such a pause instead of a few.
//
// The rate follows the stream: a few times what it carried over the last second,
// never below a floor, so that a stream of a higher bit rate than the box ships
// with is spread as much and still keeps up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kes::rtp {

class RtpPacer {
public:
    // Datagrams go at once up to burstBytes, then at the larger of
    // floorBytesPerSecond and headroom times the stream's rate.
    RtpPacer(double floorBytesPerSecond, double headroom, size_t burstBytes);

    // Waits until bytes more may leave, and counts them as gone.
    void Wait(size_t bytes);

    // Bytes counted from now on that the next Wait still lets go at once: a
    // sender may hand the kernel that much more in the same call.
    size_t Credit() const;

    // The rate at which the next bytes leave.
    double BytesPerSecond() const;

private:
    void CountBytes(int64_t now, size_t bytes);

    double floor_, headroom_;
    size_t burstBytes_;
    int64_t dueNs_ = 0;             // when what was counted has left at the rate
    int64_t windowStartNs_ = 0;     // the stream's rate, second by second
    double windowBytes_ = 0, lastBytesPerSecond_ = 0;
};

}  // namespace kes::rtp
