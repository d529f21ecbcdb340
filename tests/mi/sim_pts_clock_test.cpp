// The SYS clock tells a box root where it stands against the wall clock, so
// that tools on other hosts can turn the test picture's capture stamps into
// wall-clock times.
#include "owned_dir.h"
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/core/pts_clock.h"

namespace misim {
namespace {

MI_U64 RealtimeMicros()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return MI_U64(t.tv_sec) * 1000000u + MI_U64(t.tv_nsec) / 1000u;
}

TEST(PtsClock, ABoxRootLearnsWhereTheClockStandsAgainstTheWallClock)
{
    const std::string made = kes::test::MakeOwnedDir("pts_clock_test.");
    ASSERT_FALSE(made.empty());
    const char *dir = made.c_str();
    setenv("BOX_ROOT", dir, 1);
    PtsClock clock;
    const MI_U64 base = 0xE1237890E1237890ULL;
    clock.Set(base);
    const MI_U64 sysAfter = clock.Now(), realAfter = RealtimeMicros();
    unsetenv("BOX_ROOT");

    const std::string path = std::string(dir) + "/sim/sys_clock";
    std::ifstream in(path);
    unsigned long long sys = 0, real = 0;
    ASSERT_TRUE(in >> sys >> real) << path;
    EXPECT_GE(sys, base);
    EXPECT_LE(sys, sysAfter);
    // The wall-clock time the clock read sys at: now less the SYS time since.
    const long long skew = (long long)(realAfter - real) - (long long)(sysAfter - sys);
    EXPECT_LT(llabs(skew), 2000) << "microseconds between the two clocks' readings";
    kes::test::RemoveOwnedDir(made);
}

}  // namespace
}  // namespace misim
