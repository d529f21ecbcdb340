// The loop on the real clock: how far apart its duty passes and button polls come,
// within the tolerances of a loaded machine.
#include "loop_clock.h"
#include "main_loop.h"
#include "recording_actions.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LoopClock, ComparesWholeSecondsAndMilliseconds)
{
    const struct {
        timeval now, mark;
        long seconds, ms;
    } cases[] = {
        {{12, 0}, {10, 999999}, 2, 1000},
        {{12, 999999}, {11, 0}, 1, 1999},
        {{11, 500000}, {11, 0}, 0, 500},
        {{11, 499999}, {11, 0}, 0, 499},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SecondsSince(c.now, c.mark), c.seconds);
        EXPECT_EQ(MillisecondsSince(c.now, c.mark), c.ms);
        EXPECT_EQ(DutyPassDue(c.now, c.mark), c.seconds >= 2);
        EXPECT_EQ(ButtonPollDue(c.now, c.mark), c.ms >= 500);
    }
}

long Between(const timeval &a, const timeval &b)
{
    return MillisecondsSince(b, a);
}

TEST(LoopClock, RealTimePassesAndPolls)
{
    RecordingActions actions;
    actions.realClock = true;
    LinkState state;
    state.args = {1, 0, 0, 0, 1};
    timeval start = LoopNow();
    LoopStart(&state, start);
    std::atomic<int> running{1};
    testing::internal::CaptureStdout();
    std::thread loop([&] { RunMainLoop(&state, &actions, running); });
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    running.store(0);
    loop.join();
    testing::internal::GetCapturedStdout();

    std::vector<LoopEvent> feeds = actions.Of("feed");
    ASSERT_GE(feeds.size(), 2u);
    ASSERT_LE(feeds.size(), 4u);
    // Whole seconds: the first pass comes 1 to 2 s after start (plus a pass), the
    // later ones about 2 s apart once the marks sit just after a second's start.
    EXPECT_GE(Between(start, feeds[0].at), 1000);
    EXPECT_LE(Between(start, feeds[0].at), 2600);
    for (size_t i = 1; i < feeds.size(); i++) {
        EXPECT_GE(Between(feeds[i - 1].at, feeds[i].at), 1000) << i;
        EXPECT_LE(Between(feeds[i - 1].at, feeds[i].at), 2600) << i;
    }
    // A poll at the first pass at least 500 ms after the last: three 200 ms
    // sleeps, stretched by a busy machine.
    std::vector<LoopEvent> polls = actions.Of("button");
    ASSERT_GE(polls.size(), 6u);
    for (size_t i = 1; i < polls.size(); i++) {
        EXPECT_GE(Between(polls[i - 1].at, polls[i].at), 500) << i;
        EXPECT_LE(Between(polls[i - 1].at, polls[i].at), 1000) << i;
    }
    EXPECT_EQ(actions.Count("boot"), 1);
    EXPECT_EQ(actions.Count("heartbeat") + 1, (int)feeds.size());
}

} // namespace
