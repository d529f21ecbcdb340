// The pacer spreads a stream at a few times its own rate: a stream faster than the
// floor is not held to the floor, so a box set to a higher bit rate keeps up.
#include "rtp_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kes::rtp::RtpPacer;

namespace {

// Hands the pacer chunks as fast as it lets them go, for the given seconds;
// the bytes that went.
double Push(RtpPacer *pacer, double seconds, size_t chunk)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    double sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        pacer->Wait(chunk);
        sent += double(chunk);
    }
    return sent;
}

TEST(RtpPacer, AStreamFasterThanTheFloorRaisesTheRate)
{
    const double floor = 1.5e6;
    RtpPacer pacer(floor, 3, 32 * 1024);
    EXPECT_EQ(pacer.BytesPerSecond(), floor);
    // Held to the floor for its first second, the stream then counts as that fast
    // and may go three times as fast; a busy machine only sends less in the time.
    Push(&pacer, 2.2, 20 * 1024);
    EXPECT_GT(pacer.BytesPerSecond(), 1.5 * floor);
}

TEST(RtpPacer, AStreamBelowTheFloorLeavesAtTheFloor)
{
    const double floor = 1.5e6;
    RtpPacer pacer(floor, 3, 32 * 1024);
    // 200 KB a second, a third of the floor and less: the floor holds.
    for (int i = 0; i < 12; i++) {
        pacer.Wait(20 * 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(pacer.BytesPerSecond(), floor);
}

}  // namespace
