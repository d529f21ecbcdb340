// The main loop's rules driven with a clock of the test's own: which duty runs at
// which pass, what the messages carry, and when the HDCP change sends.
#include "main_loop.h"

#include "control_message.h"
#include "loop_clock.h"
#include "recording_actions.h"
#include "recording_recovery.h"

#include <gtest/gtest.h>

namespace {

timeval At(long ms)
{
    return timeval{1000 + ms / 1000, (ms % 1000) * 1000};
}

long Ms(const timeval &t)
{
    return (t.tv_sec - 1000) * 1000 + t.tv_usec / 1000;
}

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_.args = {1, 0, 0, 0, 1};
        state_.hdcp = &hdcp_;
        LoopStart(&state_, At(0));
    }
    // Passes every 200 ms from the last one up to and including ms.
    void RunUntil(long ms)
    {
        for (; next_ <= ms; next_ += 200) {
            actions_.now = At(next_);
            LoopPass(&state_, &actions_, At(next_));
        }
    }
    std::vector<long> Times(const std::string &what) const
    {
        std::vector<long> out;
        for (const LoopEvent &e : actions_.Of(what))
            out.push_back(Ms(e.at));
        return out;
    }

    LinkState state_;
    HdcpStatusSegment hdcp_ = {0, 0};
    RecordingActions actions_;
    long next_ = 0;
};

TEST_F(MainLoop, NothingRunsBeforeTheFirstSleepAndDutiesComeEveryTwoSeconds)
{
    RunUntil(0);
    EXPECT_TRUE(actions_.events.empty());
    RunUntil(6200);
    // Whole seconds are compared: from a mark at x.0 the pass comes at x+2.0.
    EXPECT_EQ(Times("feed"), (std::vector<long>{2000, 4000, 6000}));
    // The probe makes the network ready at once: the boot notice goes in the same
    // pass, then heartbeats, each followed by a client-list refresh.
    EXPECT_EQ(Times("boot"), (std::vector<long>{2000}));
    EXPECT_EQ(Times("heartbeat"), (std::vector<long>{4000, 6000}));
    EXPECT_EQ(Times("refresh"), Times("heartbeat"));
    EXPECT_EQ(actions_.Count("probe"), 1);
    // The button is polled at the first pass 500 ms after the last poll.
    EXPECT_EQ(Times("button").front(), 600);
    EXPECT_EQ(actions_.Count("button"), 10);
}

TEST_F(MainLoop, ScansEveryFifteenthPassAndChecksAppsEveryThirtieth)
{
    actions_.scanBits = 0x00DC;
    RunUntil(2000 * 70);
    std::vector<long> scanPasses, appPasses;
    for (long t : Times("scan"))
        scanPasses.push_back(t / 2000);
    for (long t : Times("apps"))
        appPasses.push_back(t / 2000);
    EXPECT_EQ(scanPasses, (std::vector<long>{1, 16, 31, 46, 61}));
    EXPECT_EQ(appPasses, (std::vector<long>{31, 61}));
    // The scan's bits are published from the first pass on.
    EXPECT_EQ(actions_.Of("boot").front().status, 0x00DD);
}

TEST_F(MainLoop, AFailedScanPublishesNothingAndSkipsTheAppCheck)
{
    actions_.scanResult = -1;
    actions_.scanBits = 0x00DC;
    RunUntil(2000 * 32);
    EXPECT_EQ(actions_.Count("apps"), 0);
    EXPECT_EQ(actions_.Of("boot").front().status, 0);
    EXPECT_EQ(state_.appStatus, APP_STATUS_INITIAL);
}

TEST_F(MainLoop, AnApplicationRestartIsAnnouncedByANewBootNotice)
{
    actions_.appsClearBootNotice = true;
    RunUntil(2000 * 32);
    EXPECT_EQ(Times("boot"), (std::vector<long>{2000, 62000}));
}

TEST_F(MainLoop, WithoutHeartbeatsOnlyTheWatchdogButtonAndHdcpRun)
{
    state_.args.heartFlag = 0;
    actions_.buttonCode = 5;
    RunUntil(3000);
    hdcp_ = {1, 1};
    RunUntil(6000);
    for (const char *none : {"scan", "apps", "probe", "boot", "heartbeat", "refresh", "reboot"})
        EXPECT_EQ(actions_.Count(none), 0) << none;
    EXPECT_EQ(Times("feed"), (std::vector<long>{2000, 4000, 6000}));
    EXPECT_GT(actions_.Count("press 5"), 0);
    EXPECT_EQ(hdcp_.changed, 0);
    EXPECT_EQ(state_.publishedStatus, APP_STATUS_HDCP_ON);
}

TEST_F(MainLoop, ButtonActsOnShortAndLongPressesOnly)
{
    const struct {
        int code;
        int actions;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {5, 1}, {-1, 0}, {100, 0}};
    for (const auto &c : cases) {
        RecordingActions actions;
        actions.buttonCode = c.code;
        LinkState state;
        LoopStart(&state, At(0));
        LoopPass(&state, &actions, At(600));
        EXPECT_EQ(actions.Count("button"), 1) << c.code;
        EXPECT_EQ(actions.Count("press " + std::to_string(c.code)), c.actions) << c.code;
    }
}

TEST_F(MainLoop, HdcpChangeSendsAHeartbeatAtOnceAndRestartsTheTwoSeconds)
{
    actions_.scanBits = 0x00DC;
    RunUntil(4000);
    ASSERT_EQ(Times("heartbeat"), (std::vector<long>{4000}));
    hdcp_ = {1, 1};
    RunUntil(4200);
    EXPECT_EQ(hdcp_.changed, 0);
    hdcp_ = {1, 0};
    RunUntil(10000);
    // Each change sends in the pass that sees it and moves the main mark there, so
    // the periodic heartbeat waits for whole seconds from that pass.
    EXPECT_EQ(Times("heartbeat"), (std::vector<long>{4000, 4200, 4400, 6000, 8000, 10000}));
    std::vector<LoopEvent> beats = actions_.Of("heartbeat");
    EXPECT_EQ(beats[1].status, 0x00DE);
    EXPECT_EQ(beats[2].status, 0x00DD);
    EXPECT_EQ(beats[3].status, 0x00DD);
    // Only the periodic heartbeats refresh the client list.
    EXPECT_EQ(Times("refresh"), (std::vector<long>{4000, 6000, 8000, 10000}));
}

TEST_F(MainLoop, HdcpChangeBeforeTheNetworkIsReadyIsPublishedButNotSent)
{
    actions_.linkState = 1;
    hdcp_ = {1, 1};
    RunUntil(2000);
    EXPECT_EQ(actions_.Count("heartbeat"), 0);
    EXPECT_EQ(state_.publishedStatus, APP_STATUS_HDCP_ON);
    EXPECT_EQ(Ms(state_.mainMark), 2000);
}

TEST_F(MainLoop, LinkDownStopsAllMessagesUntilItComesBack)
{
    RunUntil(4000);
    ASSERT_EQ(actions_.Count("heartbeat"), 1);
    actions_.linkState = 1;
    RunUntil(8000);
    EXPECT_EQ(actions_.Count("heartbeat"), 1);
    EXPECT_FALSE(state_.readiness.netReady);
    actions_.linkState = 0;
    RunUntil(10000);
    // A new probe, then heartbeats again without a second boot notice.
    EXPECT_EQ(actions_.Count("probe"), 2);
    EXPECT_EQ(Times("heartbeat"), (std::vector<long>{4000, 10000}));
    EXPECT_EQ(actions_.Count("boot"), 1);
}

// The check thread counts as stopped only when more time has gone since its mark
// than its sleep, its last pass and the margin: milliseconds, not whole seconds.
TEST_F(MainLoop, AStalledCheckThreadRebootsTheBoxOnlyWhenItRuns)
{
    const struct {
        const char *name;
        bool running;
        long markMs, lastPassMs;
        int reboots;
    } cases[] = {
        {"a second ago", true, 11000, 0, 0},
        {"a slow pass begun late in a second", true, 9900, 250, 0},
        {"within the margin", true, 8001, 0, 0},
        {"past the margin", true, 7999, 0, 1},
        {"a long pass is waited for", true, 7500, 1000, 0},
        {"past a long pass and the margin", true, 6900, 1000, 1},
        {"not running", false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRecovery recovery;
        SetHealthRecovery(&recovery);
        RecordingActions actions;
        LinkState state;
        state.args = {1, 1, 0, 0, 1};
        state.checkThreadRunning = c.running;
        LoopStart(&state, At(10000));
        actions.checkThread = {At(c.markMs), c.lastPassMs};
        LoopPass(&state, &actions, At(12000));
        EXPECT_EQ(recovery.Count("reboot"), c.reboots);
        SetHealthRecovery(nullptr);
    }
}

} // namespace
