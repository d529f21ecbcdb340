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

TEST(RtpPacer, CreditIsWhatStillLeavesWithoutAWait)
{
    const double floor = 1.5e6;
    const size_t burst = 32 * 1024;
    RtpPacer pacer(floor, 3, burst);
    // Idle: the whole burst. A busy machine only adds the rate's worth of the
    // time between the calls (1.5 bytes a microsecond), never more than the burst.
    EXPECT_EQ(pacer.Credit(), burst);
    pacer.Wait(10000);
    EXPECT_GE(pacer.Credit(), burst - 10000);
    EXPECT_LE(pacer.Credit(), burst);
    // Spent: what is counted now leaves only once the rate has caught up.
    pacer.Wait(burst);
    EXPECT_EQ(pacer.Credit(), 0u);
    const auto start = std::chrono::steady_clock::now();
    pacer.Wait(15000);
    pacer.Wait(1);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The 10000 + 15000 bytes counted beyond the burst, less what left meanwhile.
    EXPECT_GE(waited, 0.9 * 25000 / floor);
}

}  // namespace
