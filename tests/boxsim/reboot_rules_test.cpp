// What makes the simulator reboot a box, and the codes a reset-button press leaves.
#include "button_press.h"
#include "reboot_watch.h"

#include <gtest/gtest.h>

namespace {

TEST(WatchdogRule, ExpiresOnlyWhenEnabledAndUnfedForItsTimeout)
{
    const struct {
        const char *state;
        double since;
        bool expired;
    } cases[] = {
        {"enabled timeout=6 feeds=3\n", 5.9, false},
        {"enabled timeout=6 feeds=3\n", 6.0, true},
        {"enabled timeout=6 feeds=3\n", 60, true},
        {"enabled timeout=10 feeds=0\n", 7, false},
        {"enabled timeout=0 feeds=0\n", 6.1, true},  // enabled before its time-out is set
        {"disabled timeout=6 feeds=9\n", 60, false}, // stopped with the magic close
        {"", 60, false},                             // never opened since power-on
        {"enabledx timeout=6\n", 60, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WatchdogExpired(c.state, c.since), c.expired) << c.state << " after " << c.since;
}

TEST(ButtonPress, ShortUntilTheLongPressTime)
{
    const struct {
        double seconds;
        int code;
    } cases[] = {{0, 1}, {0.5, 1}, {2, 1}, {4.9, 1}, {kLongPressSeconds, 5}, {6, 5}};
    for (const auto &c : cases)
        EXPECT_EQ(PressCode(c.seconds), c.code) << c.seconds << " s";
}

} // namespace
