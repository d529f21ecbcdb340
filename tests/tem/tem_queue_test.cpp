// The event queue and the thread body, on a node built by hand (no TemOpen).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "tem_node.h"
#include "tem_recorder.h"

namespace {

// Runs the event queue and the thread body directly on a HandNode, without the list of names that
// TemOpen keeps. The queue tests stay on one thread, put events in, take them out and compare the
// node's counters and the order of ids. The thread tests run _TemThreadMain on a std::thread, end
// it with a queued E_TEM_CLOSE and join it before the HandNode goes away. Queue calls use
// data_mutex, while mutex belongs to the condition the thread waits on. Limits is filled by
// position, so {1, 30, 0, 0} means at most 30 events and no data limit.
struct Limits {
    uint8_t bCountLimit;
    uint32_t u32MaxEventCount;
    uint8_t bDataLimit;
    uint32_t u32MaxDataTotal;
};

// A node with its queue and synchronisation record but no thread.
struct HandNode {
    ST_TEM_NODE node{};
    ST_TEM_INFO info{};
    ST_TEM_ATTR attr{};
    char name[16] = "hand_node";

    // The node points into this object's own members, so a HandNode must stay where it was built
    // and not be copied.
    explicit HandNode(Limits limits = {0, 0, 0, 0})
    {
        node.pszName = name;
        node.pTemAttr = &attr;
        node.pTemInfo = &info;
        node.bCountLimit = limits.bCountLimit;
        node.u32MaxEventCount = limits.u32MaxEventCount;
        node.bDataLimit = limits.bDataLimit;
        node.u32MaxDataTotal = limits.u32MaxDataTotal;
        TemListInit(&node.stEventList);
        // Default attributes give a mutex that is not recursive on Linux, so a test holding
        // info.mutex must not lock it again, for example through a helper.
        pthread_mutex_init(&info.mutex, nullptr);
        pthread_mutex_init(&info.data_mutex, nullptr);
        pthread_cond_init(&info.cond, nullptr);
    }
    ~HandNode()
    {
        // Empties the queue first, because taking an event still needs data_mutex, which is
        // destroyed below.
        while (Take() != 0) {
        }
        pthread_cond_destroy(&info.cond);
        pthread_mutex_destroy(&info.data_mutex);
        pthread_mutex_destroy(&info.mutex);
    }
    // Only queues. A test whose thread may already be waiting has to signal info.cond itself.
    int Queue(uint32_t id, const ST_TEM_USER_DATA *data = nullptr)
    {
        return TemEventQueue(&node, &info.data_mutex, id, data);
    }
    int QueueData(uint32_t amount)
    {
        // No payload and size 0: only the amount matters, as it counts towards the node's data
        // total.
        ST_TEM_USER_DATA data = {nullptr, 0, amount};
        return Queue(E_TEM_DATA, &data);
    }
    // The id of the first event, 0 when the queue is empty.
    uint32_t Take()
    {
        ST_TEM_EVENT ev;
        // A failed take and an empty queue both give 0, and the event's data is dropped. Tests
        // that need the data call TemEventTake themselves.
        return TemEventTake(&node, &info.data_mutex, &ev) == 0 ? ev.u32EventId : 0;
    }
    std::vector<uint32_t> TakeAll()
    {
        std::vector<uint32_t> ids;
        // Since 0 ends the loop, this works only for queues whose ids are all non-zero.
        for (uint32_t id = Take(); id != 0; id = Take())
            ids.push_back(id);
        return ids;
    }
};

TEST(TemQueue, NullArgumentsAreRefusedWithTheirMessage)
{
    HandNode hand;
    ST_TEM_EVENT ev;
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *message;
    } cases[] = {
        {"queue without node", [&] { return TemEventQueue(nullptr, &hand.info.data_mutex, E_TEM_STOP, nullptr); },
         "pTemNode  is NULL!!"},
        {"queue without mutex", [&] { return TemEventQueue(&hand.node, nullptr, E_TEM_STOP, nullptr); },
         "pdata_mutex  is NULL!!"},
        {"take without node", [&] { return TemEventTake(nullptr, &hand.info.data_mutex, &ev); },
         "pTemNode  is NULL!!"},
        {"take without mutex", [&] { return TemEventTake(&hand.node, nullptr, &ev); },
         "pdata_mutex  is NULL!!"},
        {"take without output", [&] { return TemEventTake(&hand.node, &hand.info.data_mutex, nullptr); },
         "pstData  is NULL!!"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, c.call()) << c.what;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("[TEM][")) << c.what << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
    }
    // The refused calls, two of which named this node's queue, added nothing to it.
    EXPECT_EQ(0u, hand.node.u32EventCount);
}

TEST(TemQueue, FifoKeepsCountAndDataTotal)
{
    HandNode hand;
    EXPECT_EQ(0u, hand.Take());
    EXPECT_EQ(0, hand.QueueData(5));
    EXPECT_EQ(0, hand.Queue(E_TEM_START_MONITOR));
    EXPECT_EQ(0, hand.QueueData(7));
    // Control events count as events but add no data: three events, and 5 + 0 + 7 = 12.
    EXPECT_EQ(3u, hand.node.u32EventCount);
    EXPECT_EQ(12u, hand.node.u32DataTotal);

    // Taken directly to see the amount; removing this event lowers the total from 12 to 7.
    ST_TEM_EVENT ev;
    ASSERT_EQ(0, TemEventTake(&hand.node, &hand.info.data_mutex, &ev));
    EXPECT_EQ((uint32_t)E_TEM_DATA, ev.u32EventId);
    EXPECT_EQ(5u, ev.stUserData.u32DataAmount);
    EXPECT_EQ(2u, hand.node.u32EventCount);
    EXPECT_EQ(7u, hand.node.u32DataTotal);
    EXPECT_EQ((std::vector<uint32_t>{E_TEM_START_MONITOR, E_TEM_DATA}), hand.TakeAll());
    EXPECT_EQ(0u, hand.node.u32EventCount);
    EXPECT_EQ(0u, hand.node.u32DataTotal);
}

// firstOverflow counts from zero, so 30 stands for the 31st data event. The message is compared
// whole, including its line end.
struct OverflowCase {
    const char *name;
    Limits limits;
    int dataEvents;
    uint32_t amount;
    int firstOverflow;    // index of the data event that opens a window, -1 for none
    const char *message;  // printed at that event
};

// GoogleTest finds this by overload and prints the case's name instead of its raw bytes.
void PrintTo(const OverflowCase &c, std::ostream *os)
{
    *os << c.name;
}

class TemQueueOverflow : public testing::TestWithParam<OverflowCase> {};

TEST_P(TemQueueOverflow, OverflowOpensOneDropWindowAroundTheQueue)
{
    const OverflowCase &c = GetParam();
    HandNode hand(c.limits);
    for (int i = 0; i < c.dataEvents; i++) {
        bool opens = i == c.firstOverflow;
        // Only the overflowing call is captured, so its output can be compared exactly with the
        // one expected message.
        if (opens)
            testing::internal::CaptureStdout();
        int ret = hand.QueueData(c.amount);
        if (opens) {
            // The overflow code does not mean that the event was refused: it is queued as well,
            // inside the drop window.
            EXPECT_EQ(TEM_QUEUE_OVERFLOW, ret);
            EXPECT_EQ(c.message, testing::internal::GetCapturedStdout());
            // Later events are not sent, so the queue is checked just as the window opens.
            // data_100 sends three of its five events.
            break;
        }
        ASSERT_EQ(0, ret) << "data event " << i;
    }

    std::vector<uint32_t> expected;
    // The overflowing event is included: for data_100, index 2 gives 3 data events, and with the
    // two markers 5 entries.
    int queued = c.firstOverflow < 0 ? c.dataEvents : c.firstOverflow + 1;
    // The begin marker goes ahead of events that were queued earlier, so those fall into the drop
    // window too.
    if (c.firstOverflow >= 0)
        expected.push_back(E_TEM_DROP_BEGIN);
    expected.insert(expected.end(), queued, E_TEM_DATA);
    if (c.firstOverflow >= 0)
        expected.push_back(E_TEM_DROP_END);
    // The count includes the markers and must be read before TakeAll empties the queue.
    EXPECT_EQ(expected.size(), hand.node.u32EventCount);
    EXPECT_EQ(expected, hand.TakeAll());
}

// In data_100 the total goes 40, 80, 120 and passes 100 at index 2. In data_checked_before_count
// the first event breaks both limits, 20 over 10 and 1 over 0, and the message shows that the data
// limit is tested first.
INSTANTIATE_TEST_SUITE_P(
    Limits, TemQueueOverflow,
    testing::Values(
        OverflowCase{"count_30_full", {1, 30, 0, 0}, 30, 0, -1, ""},
        OverflowCase{"count_30_one_over", {1, 30, 0, 0}, 31, 0, 30,
                     "Event list is over range 31[max: 30]! Drop data event!\n"},
        OverflowCase{"data_100", {0, 0, 1, 100}, 5, 40, 2,
                     "Event data is over range 120[max: 100]! Drop data event!\n"},
        OverflowCase{"data_checked_before_count", {1, 0, 1, 10}, 3, 20, 0,
                     "Event data is over range 20[max: 10]! Drop data event!\n"},
        OverflowCase{"limits_disabled", {0, 0, 0, 0}, 100, 1000, -1, ""}),
    TemTestCaseName<OverflowCase>);

TEST(TemQueue, ControlEventsNeverOpenADropWindow)
{
    // Both limits are on and the count limit is 1, so five events would overflow if control events
    // were checked against it.
    HandNode hand({1, 1, 1, 0});
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(0, hand.Queue(E_TEM_STOP));
    EXPECT_EQ(std::vector<uint32_t>(5, E_TEM_STOP), hand.TakeAll());
}

TEST(TemThreadBody, WithoutNodeReturnsAtOnce)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, _TemThreadMain(nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[TEM][_TemThreadMain]")) << out;
    EXPECT_NE(std::string::npos, out.find("Error pArg is NULL!!")) << out;
}

TEST(TemThreadBody, UnknownEventIsReportedAndSkipped)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    HandNode hand;
    hand.attr = TemTestAttr(&ctx, 0);
    int value = 42;
    ST_TEM_USER_DATA data = {&value, 0, 0};  // size 0: TEM must not free it
    // The unknown id goes first, so the data event behind it is handled only if the loop carries
    // on after reporting it.
    hand.Queue(6);
    hand.Queue(E_TEM_DATA, &data);
    // All three events are queued before the thread starts, so it finds them without a signal and
    // ends at the close.
    hand.Queue(E_TEM_CLOSE);

    testing::internal::CaptureStdout();
    pid_t tid = 0;
    std::thread body([&] {
        tid = gettid();
        _TemThreadMain(&hand.node);
    });
    body.join();
    std::string out = testing::internal::GetCapturedStdout();

    char expected[128];
    // The thread id is printed in hexadecimal, so the expected text is built from the id the
    // thread stored; join makes that plain variable readable here.
    snprintf(expected, sizeof(expected), "Error tem thread event.id:[%x], name[hand_node]![6]",
             (unsigned)tid);
    EXPECT_NE(std::string::npos, out.find(expected)) << out;
    ASSERT_EQ(1u, rec.events.size());
    EXPECT_EQ(&value, rec.events[0].pData);
    // No start event was queued, so the monitor callback must not have run.
    EXPECT_EQ(0u, rec.MonitorCalls());
    EXPECT_EQ(0u, hand.node.u32EventCount);
}

// The scheduler letter of a thread of this process ('R', 'S', ...), or 0.
char ThreadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is searched for. In "12 (a b) S 1" the state is two characters after it.
    size_t end = line.rfind(')');
    // A thread that is gone leaves the line empty, which gives 0 here.
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

// True once the thread sleeps (on a mutex or a condition), checked every
// millisecond for up to 10 s.
bool Sleeps(const std::atomic<pid_t> &tid)
{
    for (int i = 0; i < 10000; i++) {
        // tid stays 0 until the new thread has stored its id. The state does not tell what the
        // thread sleeps on, so the caller must arrange that only one place is possible.
        if (tid != 0 && ThreadState(tid) == 'S')
            return true;
        TemTestSleepMs(1);
    }
    return false;
}

// A data event whose value TEM frees after its callback, as TemSend's copies.
void QueueValue(HandNode &hand, int value)
{
    // A non-zero size makes TEM free the pointer, so it must come from malloc and not from the
    // stack.
    int *copy = static_cast<int *>(malloc(sizeof(int)));
    *copy = value;
    ST_TEM_USER_DATA data = {copy, sizeof(int), 0};
    hand.Queue(E_TEM_DATA, &data);
}

// Callbacks run without the thread's mutex, so a producer can queue an event and
// signal after the thread has found its queue empty but before it waits. Here the
// producer holds the mutex over exactly that moment: the thread has handled its
// event and is blocked on the mutex when the next one is queued and signalled. The
// signal reaches nobody; only a look at the queue before the wait finds the event.
TEST(TemThreadBody, AnEventQueuedAfterTheDrainBeforeTheWaitIsHandled)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    HandNode hand;
    hand.attr = TemTestAttr(&ctx, 0);
    // Guards the two flags below, apart from the recorder's own lock, which WaitFor needs.
    std::mutex latch;
    bool inCallback = false, released = false;
    std::condition_variable changed;
    // The recorder calls this before it stores the event, so event 1 appears in rec.events only
    // after the release. Value 2 passes straight through.
    rec.onEvent = [&](int value) {
        if (value != 1)
            return;
        std::unique_lock<std::mutex> lock(latch);
        inCallback = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    // Signalling under the mutex keeps the signal from falling between the thread's look at the
    // queue and its wait.
    auto wake = [&] {
        pthread_mutex_lock(&hand.info.mutex);
        pthread_cond_signal(&hand.info.cond);
        pthread_mutex_unlock(&hand.info.mutex);
    };

    std::atomic<pid_t> tid{0};
    std::thread body([&] {
        tid = gettid();
        _TemThreadMain(&hand.node);
    });
    // Idle, waiting for its first event.
    ASSERT_TRUE(Sleeps(tid));
    QueueValue(hand, 1);
    wake();
    {
        std::unique_lock<std::mutex> lock(latch);
        // From here on the thread is known to be inside the callback, where it does not hold
        // info.mutex.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inCallback; }));
    }
    // Must be locked before the release below; otherwise the thread could reach its wait first,
    // and the signal would wake it in the ordinary way.
    pthread_mutex_lock(&hand.info.mutex);
    {
        std::lock_guard<std::mutex> lock(latch);
        released = true;
    }
    changed.notify_all();
    // Handled, then through the empty queue onto the mutex we hold.
    EXPECT_TRUE(rec.WaitFor([&] { return rec.events.size() == 1; }));
    EXPECT_TRUE(Sleeps(tid)) << "the thread never reached its mutex";
    // Queueing takes data_mutex only, so it works while info.mutex is held. wake() would lock
    // info.mutex a second time, hence the bare signal below.
    QueueValue(hand, 2);
    pthread_cond_signal(&hand.info.cond);
    pthread_mutex_unlock(&hand.info.mutex);

    EXPECT_TRUE(rec.WaitFor([&] { return rec.events.size() == 2; }))
        << "the event queued before the wait was left in the queue";
    // The thread may be waiting again by now, so the close event needs a wake-up before join can
    // return.
    hand.Queue(E_TEM_CLOSE);
    wake();
    body.join();
    EXPECT_EQ((std::vector<int>{1, 2}), rec.EventValues());
}

}  // namespace
