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

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long the pacer holds bytes handed to it in chunks, in seconds.
double SecondsFor(RtpPacer *pacer, size_t bytes, size_t chunk)
{
    const auto start = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < bytes; sent += chunk)
        pacer->Wait(chunk);
    return SecondsSince(start);
}

// The times are chosen seconds apart, so that a busy machine, which only makes a
// wait longer and never shorter, cannot hide a wrong one: a lower bound is exact,
// an upper one has most of a second to spare.
TEST(RtpPacer, ABurstLeavesAtOnceThenTheRateHolds)
{
    // 200 KB a second; a headroom below one keeps the rate at the floor.
    const double rate = 200e3;
    const size_t chunk = 1000;
    RtpPacer pacer(rate, 0.5, 100 * 1000);
    // The rate's lower bound is timed from the burst's start: the pacer earns
    // credit from its last send on, so time lost between two measures (a slow
    // or emulated machine) would count for the pacer and against the bound.
    auto start = std::chrono::steady_clock::now();
    EXPECT_LT(SecondsFor(&pacer, 100 * 1000, chunk), 0.25) << "the first burst was held";
    // Beyond the burst, at the rate: 200 KB take a second.
    SecondsFor(&pacer, 200 * 1000, chunk);
    EXPECT_GE(SecondsSince(start), 1.0 - chunk / rate);

    // Idle time is no credit beyond one burst: after a pause, the burst goes
    // at once and the next 100 KB at the rate again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    start = std::chrono::steady_clock::now();
    EXPECT_LT(SecondsFor(&pacer, 100 * 1000, chunk), 0.25) << "the burst after a pause was held";
    SecondsFor(&pacer, 100 * 1000, chunk);
    EXPECT_GE(SecondsSince(start), 0.5 - chunk / rate);
}

TEST(RtpPacer, WaitsFollowTheRaisedRate)
{
    const double floor = 100e3;
    const size_t chunk = 1000;
    RtpPacer pacer(floor, 4, 16 * 1000);
    // A second and more at the floor: the stream counts as that fast, and the
    // rate becomes four times that.
    Push(&pacer, 1.2, chunk);
    const double raised = pacer.BytesPerSecond();
    ASSERT_GT(raised, 3 * floor);
    // 2.2 s worth at the floor, half a second at the raised rate.
    const double took = SecondsFor(&pacer, 220 * 1000, chunk);
    EXPECT_GE(took, 220e3 / raised - 16e3 / raised - chunk / raised);
    EXPECT_LT(took, 1.5) << "held to the floor, not to " << raised << " bytes a second";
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
