// The idle, periodic and free-running states, closing, the drop window and the
// timing of monitor calls. Bounds are wide enough for a loaded two-core machine
// under a sanitizer: a timed wait may end late, never early.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "tem_recorder.h"

namespace {

std::vector<int64_t> Intervals(const std::vector<int64_t> &at)
{
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < at.size(); i++)
        gaps.push_back(at[i] - at[i - 1]);
    return gaps;
}

int64_t Median(std::vector<int64_t> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The thread has handled everything sent before this call.
void Settle(const char *name, TemRecorder &rec, int marker)
{
    ASSERT_EQ(0, TemTestSendInt(name, marker));
    ASSERT_TRUE(rec.WaitFor([&] {
        return std::any_of(rec.events.begin(), rec.events.end(),
                           [&](const TemSeenEvent &ev) { return ev.s32Value == marker; });
    }));
}

struct PeriodCase {
    const char *name;
    int callbackMs;   // how long the monitor callback itself runs
    int64_t minGap;   // between the starts of two calls
    int64_t maxMedianGap;
};

void PrintTo(const PeriodCase &c, std::ostream *os)
{
    *os << c.name;
}

class TemPeriodic : public testing::TestWithParam<PeriodCase> {};

// The period runs from the start of one call to the start of the next, so the
// callback's own run time is part of it.
TEST_P(TemPeriodic, MonitorRunsOncePerPeriodFromStartToStart)
{
    const PeriodCase &c = GetParam();
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    rec.onMonitor = [&](size_t) { TemTestSleepMs(c.callbackMs); };
    ASSERT_EQ(0, TemOpen("tem_periodic", TemTestAttr(&ctx, 500)));
    TemTestSleepMs(700);
    EXPECT_EQ(0u, rec.MonitorCalls()) << "an idle thread never monitors";

    int64_t startedAt = TemTestNowMs();
    ASSERT_EQ(0, TemStartMonitor("tem_periodic"));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= 4; }, 15000));
    ASSERT_EQ(0, TemClose("tem_periodic"));

    EXPECT_GE(rec.monitorAtMs[0] - startedAt, 495) << "the first call waits one period";
    std::vector<int64_t> gaps = Intervals(rec.monitorAtMs);
    for (int64_t gap : gaps) {
        EXPECT_GE(gap, c.minGap);
        EXPECT_LE(gap, 3000);
    }
    EXPECT_LE(Median(gaps), c.maxMedianGap);
}

INSTANTIATE_TEST_SUITE_P(
    CallbackTime, TemPeriodic,
    testing::Values(PeriodCase{"quick_callback", 0, 450, 750},
                    PeriodCase{"callback_inside_period", 300, 450, 750},
                    PeriodCase{"callback_longer_than_period", 600, 595, 900}),
    TemTestCaseName<PeriodCase>);

// Events that wake a periodic thread neither add monitor calls nor delay them;
// with restart wait each event starts the period again.
TEST(TemPeriodicEvents, EventsInsideAPeriodKeepTheDeadline)
{
    for (bool bRestart : {false, true}) {
        SCOPED_TRACE(bRestart ? "restart wait" : "keep deadline");
        TemRecorder rec;
        TemTestCtx ctx = {&rec, 0};
        ST_TEM_ATTR attr = TemTestAttr(&ctx, 500);
        attr.bRestartWait = bRestart;
        ASSERT_EQ(0, TemOpen("tem_wakes", attr));
        ASSERT_EQ(0, TemStartMonitor("tem_wakes"));

        const int sends = 32;  // one every 50 ms, 1.6 s in all
        for (int i = 0; i < sends; i++) {
            ASSERT_EQ(0, TemTestSendInt("tem_wakes", i));
            TemTestSleepMs(50);
        }
        ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == (size_t)sends; }));
        size_t callsWhileSending = rec.MonitorCalls();
        ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() > callsWhileSending; }));
        ASSERT_EQ(0, TemClose("tem_wakes"));

        for (int64_t gap : Intervals(rec.monitorAtMs))
            EXPECT_GE(gap, 450);
        if (!bRestart) {
            EXPECT_GE(callsWhileSending, 2u);
            continue;
        }
        // Every call comes a full period after the event handled before it.
        for (int64_t at : rec.monitorAtMs) {
            int64_t lastEvent = 0;
            for (const TemSeenEvent &ev : rec.events)
                if (ev.s64AtMs <= at)
                    lastEvent = std::max(lastEvent, ev.s64AtMs);
            EXPECT_GE(at - lastEvent, 450);
        }
    }
}

// An event whose handling runs across the end of a period does not push the
// period's monitor call a whole period on: the call comes as soon as the event is
// handled.
TEST(TemPeriodicEvents, AnEventHandledAcrossTheDeadlineDoesNotSkipTheCall)
{
    TemRecorder rec;
    rec.onEvent = [](int) { TemTestSleepMs(300); };
    TemTestCtx ctx = {&rec, 0};
    ST_TEM_ATTR attr = TemTestAttr(&ctx, 500);
    ASSERT_EQ(0, TemOpen("tem_across", attr));
    const int64_t start = TemTestNowMs();
    ASSERT_EQ(0, TemStartMonitor("tem_across"));
    TemTestSleepMs(300);
    ASSERT_EQ(0, TemTestSendInt("tem_across", 1));  // handled until about 600 ms
    ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= 2; }));
    ASSERT_EQ(0, TemClose("tem_across"));
    // About 600 ms; a new period counted from the end of the event would put it
    // at about 800 ms.
    EXPECT_GE(rec.monitorAtMs[0] - start, 550);
    EXPECT_LT(rec.monitorAtMs[0] - start, 780);
    EXPECT_GE(rec.monitorAtMs[1] - rec.monitorAtMs[0], 450);
}

class TemStopping : public testing::TestWithParam<uint32_t> {};

TEST_P(TemStopping, StopEndsMonitorCallsWhileEventsAreStillHandled)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    // A free-running callback has to block a little itself.
    rec.onMonitor = [](size_t) { TemTestSleepMs(1); };
    ASSERT_EQ(0, TemOpen("tem_stop", TemTestAttr(&ctx, GetParam())));
    ASSERT_EQ(0, TemStartMonitor("tem_stop"));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= 3; }));

    ASSERT_EQ(0, TemStop("tem_stop"));
    Settle("tem_stop", rec, 1000);  // the stop has been handled
    size_t callsAtStop = rec.MonitorCalls();
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(0, TemTestSendInt("tem_stop", i));
        TemTestSleepMs(200);
    }
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 6; }));
    EXPECT_EQ(callsAtStop, rec.MonitorCalls());
    EXPECT_EQ((std::vector<int>{1000, 0, 1, 2, 3, 4}), rec.EventValues());

    ASSERT_EQ(0, TemStartMonitor("tem_stop"));
    EXPECT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= callsAtStop + 2; }));
    ASSERT_EQ(0, TemClose("tem_stop"));
}

INSTANTIATE_TEST_SUITE_P(Period, TemStopping, testing::Values(100u, 0u),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             return info.param ? std::string("periodic") : std::string("free_running");
                         });

TEST(TemFreeRunning, MonitorRunsBackToBackWithEventsBetweenCalls)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    rec.onMonitor = [](size_t) { TemTestSleepMs(2); };
    ASSERT_EQ(0, TemOpen("tem_free", TemTestAttr(&ctx, 0)));
    ASSERT_EQ(0, TemStartMonitor("tem_free"));
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(0, TemTestSendInt("tem_free", i));
        TemTestSleepMs(10);
    }
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 20; }));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= 40; }));
    ASSERT_EQ(0, TemClose("tem_free"));

    std::vector<int> expected(20);
    for (int i = 0; i < 20; i++)
        expected[i] = i;
    EXPECT_EQ(expected, rec.EventValues());
    // Monitor calls fall between the events, not only before or after them.
    size_t callsBetween = std::count_if(rec.monitorAtMs.begin(), rec.monitorAtMs.end(),
                                        [&](int64_t at) {
                                            return at > rec.events.front().s64AtMs &&
                                                   at < rec.events.back().s64AtMs;
                                        });
    EXPECT_GE(callsBetween, 10u);
}

// Free-running without a monitor callback sleeps like an idle thread.
TEST(TemFreeRunning, WithoutMonitorCallbackEventsAreStillHandled)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    ST_TEM_ATTR attr = TemTestAttr(&ctx, 0);
    attr.fpMonitor = nullptr;
    ASSERT_EQ(0, TemOpen("tem_free_none", attr));
    ASSERT_EQ(0, TemStartMonitor("tem_free_none"));
    for (int i = 0; i < 3; i++) {
        TemTestSleepMs(100);
        ASSERT_EQ(0, TemTestSendInt("tem_free_none", i));
    }
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 3; }));
    ASSERT_EQ(0, TemClose("tem_free_none"));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), rec.EventValues());
}

struct CloseCase {
    const char *name;
    bool monitoring;
    uint32_t periodMs;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class TemClosing : public testing::TestWithParam<CloseCase> {};

// TemClose lets the thread handle every queued event, in order, before it ends.
TEST_P(TemClosing, CloseDrainsTheQueueAndEndsTheThread)
{
    const CloseCase &c = GetParam();
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    rec.onMonitor = [](size_t) { TemTestSleepMs(1); };
    rec.onEvent = [](int value) {
        if (value == 0)
            TemTestSleepMs(200);  // the rest of the events pile up meanwhile
    };
    ASSERT_EQ(0, TemOpen("tem_close", TemTestAttr(&ctx, c.periodMs)));
    if (c.monitoring) {
        ASSERT_EQ(0, TemStartMonitor("tem_close"));
    }
    const int sends = 50;
    for (int i = 0; i < sends; i++)
        ASSERT_EQ(0, TemTestSendInt("tem_close", i));
    ASSERT_EQ(0, TemClose("tem_close"));

    std::vector<int> expected(sends);
    for (int i = 0; i < sends; i++)
        expected[i] = i;
    EXPECT_EQ(expected, rec.EventValues());
    size_t callsAtClose = rec.MonitorCalls();
    TemTestSleepMs(150);
    EXPECT_EQ(callsAtClose, rec.MonitorCalls()) << "the thread has ended";

    ASSERT_EQ(0, TemOpen("tem_close", TemTestAttr(&ctx, c.periodMs))) << "the name is free again";
    ASSERT_EQ(0, TemClose("tem_close"));
}

INSTANTIATE_TEST_SUITE_P(State, TemClosing,
                         testing::Values(CloseCase{"idle", false, 100},
                                         CloseCase{"periodic", true, 100},
                                         CloseCase{"free_running", true, 0}),
                         TemTestCaseName<CloseCase>);

class TemCountLimit : public testing::TestWithParam<int> {};

// With the count limit at 30, the 31st queued data event opens a drop window that
// takes every queued event to the drop callback; none is lost.
TEST_P(TemCountLimit, OverflowHandsTheWholeQueueToTheDropCallback)
{
    const int queued = GetParam();
    const bool overflow = queued > 30;
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    std::promise<void> gateEntered, gateOpen;
    std::shared_future<void> open = gateOpen.get_future().share();
    // Hold the thread inside its first free-running monitor call (where producers
    // can still queue and signal) so the events pile up in its queue.
    rec.onMonitor = [&](size_t index) {
        if (index == 0) {
            gateEntered.set_value();
            open.wait();
        }
        TemTestSleepMs(1);
    };
    ST_TEM_ATTR attr = TemTestAttr(&ctx, 0);
    attr.bCountLimit = 1;
    attr.u32MaxEventCount = 30;
    ASSERT_EQ(0, TemOpen("tem_limit", attr));
    ASSERT_EQ(0, TemStartMonitor("tem_limit"));
    gateEntered.get_future().wait();

    testing::internal::CaptureStdout();
    for (int i = 0; i < queued; i++)
        ASSERT_EQ(0, TemTestSendInt("tem_limit", i));
    gateOpen.set_value();
    ASSERT_EQ(0, TemClose("tem_limit"));
    std::string out = testing::internal::GetCapturedStdout();

    std::vector<int> all(queued);
    for (int i = 0; i < queued; i++)
        all[i] = i;
    const char *message = "Event list is over range 31[max: 30]! Drop data event!\n";
    if (overflow) {
        EXPECT_TRUE(rec.EventValues().empty());
        EXPECT_EQ(all, rec.EventValues(true));
        EXPECT_NE(std::string::npos, out.find(message)) << out;
        EXPECT_EQ(out.find(message), out.rfind(message)) << "one window only";
        EXPECT_NE(std::string::npos, out.find(",N[tem_limit] Drop event! cnt: 1\n")) << out;
        EXPECT_NE(std::string::npos, out.find(",N[tem_limit] Drop event! cnt: 0\n")) << out;
    } else {
        EXPECT_EQ(all, rec.EventValues());
        EXPECT_TRUE(rec.EventValues(true).empty());
        EXPECT_EQ("", out);
    }
}

INSTANTIATE_TEST_SUITE_P(Queued, TemCountLimit, testing::Values(30, 31));

// The node's mutexes are recursive: callbacks may send to their own thread, also
// from the periodic monitor callback, which runs with the wait mutex held.
TEST(TemSelfSend, CallbacksMaySendToTheirOwnThread)
{
    for (uint32_t period : {0u, 50u}) {
        SCOPED_TRACE(period ? "from the monitor callback" : "from the event callback");
        TemRecorder rec;
        TemTestCtx ctx = {&rec, 0};
        rec.onEvent = [](int value) {
            if (value == 1)
                TemTestSendInt("tem_self", 2);
        };
        rec.onMonitor = [](size_t index) {
            if (index == 0)
                TemTestSendInt("tem_self", 1);
        };
        ASSERT_EQ(0, TemOpen("tem_self", TemTestAttr(&ctx, period)));
        int ret = period ? TemStartMonitor("tem_self") : TemTestSendInt("tem_self", 1);
        ASSERT_EQ(0, ret);
        EXPECT_TRUE(rec.WaitFor([&] { return rec.events.size() >= 2; }));
        ASSERT_EQ(0, TemClose("tem_self"));
        EXPECT_EQ((std::vector<int>{1, 2}), rec.EventValues());
    }
}

}  // namespace
