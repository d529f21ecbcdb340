// Names, arguments and the data that TEM copies or hands on.
#include <cstdint>
#include <gtest/gtest.h>

#include "tem_recorder.h"

namespace {

// Exercises the TEM calls that take a thread name and checks their return codes, their printed
// messages and what reaches the callbacks. Captured redirects stdout around one call so that its
// message can be searched. Where a test opens a thread, it sends events, waits on the recorder
// until the TEM thread has reported them, then closes the name. The recorder and its context live
// on the test's stack and the callbacks reach them by pointer, so the close must come before they
// go out of scope.
std::string Captured(const std::function<void()> &body)
{
    // GoogleTest allows one stdout capture at a time, so body must not start its own. The
    // redirection covers the whole process, including what other threads print meanwhile.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(TemApi, SecondOpenOfANameFailsAndTheFirstThreadKeepsRunning)
{
    // Separate recorders tell the two opens apart: an event that reached the refused attributes
    // would show up in second.
    TemRecorder first, second;
    TemTestCtx firstCtx = {&first, 0}, secondCtx = {&second, 0};
    ASSERT_EQ(0, TemOpen("tem_twice", TemTestAttr(&firstCtx, 0)));

    int ret = 0;
    std::string out = Captured([&] { ret = TemOpen("tem_twice", TemTestAttr(&secondCtx, 0)); });
    EXPECT_EQ(-1, ret);
    EXPECT_NE(std::string::npos, out.find("[TEM][TemOpen]")) << out;
    EXPECT_NE(std::string::npos, out.find("List exist: tem_twice !!!\n")) << out;

    // The name must still lead to the first thread, so a refused open may not replace or remove
    // the existing entry.
    EXPECT_EQ(0, TemTestSendInt("tem_twice", 1));
    EXPECT_TRUE(first.WaitFor([&] { return first.events.size() == 1; }));
    EXPECT_EQ(0, TemClose("tem_twice"));
    EXPECT_TRUE(second.events.empty());
}

TEST(TemApi, NameThatIsNotOpenFails)
{
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"TemClose", [] { return TemClose("tem_never_opened"); }},
        {"TemStartMonitor", [] { return TemStartMonitor("tem_never_opened"); }},
        {"TemStop", [] { return TemStop("tem_never_opened"); }},
        {"TemSend", [] { return TemTestSendInt("tem_never_opened", 1); }},
    };
    for (const Case &c : cases) {
        int ret = 0;
        std::string out = Captured([&] { ret = c.call(); });
        EXPECT_EQ(-1, ret) << c.what;
        EXPECT_NE(std::string::npos, out.find("Not found compaired list: tem_never_opened\n"))
            << c.what << ": " << out;
    }
}

TEST(TemApi, MissingNameOrDataFails)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    ASSERT_EQ(0, TemOpen("tem_args", TemTestAttr(&ctx, 0)));
    // Gives the nameless TemSend valid data, so only the missing name can cause its refusal. The
    // other TemSend case is the reverse: an open name, with a size of 4 and a null pointer.
    int value = 1;
    struct Case {
        const char *what;
        std::function<int()> call;
        const char *message;
    } cases[] = {
        {"TemOpen", [&] { return TemOpen(nullptr, TemTestAttr(&ctx, 0)); }, "pStr is NULL!!!"},
        {"TemClose", [] { return TemClose(nullptr); }, "pStr is NULL!!!"},
        {"TemStartMonitor", [] { return TemStartMonitor(nullptr); }, "pStr is NULL!!!"},
        {"TemStop", [] { return TemStop(nullptr); }, "pStr is NULL!!!"},
        {"TemSend without name",
         [&] { return TemSend(nullptr, ST_TEM_USER_DATA{&value, sizeof(value), 0}); },
         "pStr or pUserData is NULL!!!"},
        {"TemSend of a size without data",
         [] { return TemSend("tem_args", ST_TEM_USER_DATA{nullptr, 4, 0}); },
         "pStr or pUserData is NULL!!!"},
    };
    for (const Case &c : cases) {
        int ret = 0;
        std::string out = Captured([&] { ret = c.call(); });
        EXPECT_EQ(-1, ret) << c.what;
        EXPECT_NE(std::string::npos, out.find("[TEM][")) << c.what << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
    }
    // Closing still succeeds, so the refused calls left the open thread and its name in place.
    EXPECT_EQ(0, TemClose("tem_args"));
    EXPECT_TRUE(rec.events.empty());
}

TEST(TemApi, EventDataIsCopiedOnlyWhenItHasASize)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    ASSERT_EQ(0, TemOpen("tem_data", TemTestAttr(&ctx, 0)));

    int kept = 11;  // size 0: the callback gets this very pointer
    ASSERT_EQ(0, TemSend("tem_data", ST_TEM_USER_DATA{&kept, 0, 0}));
    int copied = 22;
    ASSERT_EQ(0, TemSend("tem_data", ST_TEM_USER_DATA{&copied, sizeof(copied), 7}));
    copied = 99;  // the copy was taken by TemSend
    // kept and copied are locals, and the first event hands on the address of kept, so both events
    // must be seen before the test goes on.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 2; }));
    EXPECT_EQ(0, TemClose("tem_data"));

    // The thread has ended with TemClose, so the recorder can be read here without its lock.
    EXPECT_EQ(&kept, rec.events[0].pData);
    EXPECT_EQ(0u, rec.events[0].u32Size);
    EXPECT_NE(&copied, rec.events[1].pData);
    // The recorder reads the value inside the callback: 22 means it read the copy, while 99 would
    // mean it read the sender's variable.
    EXPECT_EQ(22, rec.events[1].s32Value);
    EXPECT_EQ(sizeof(int), rec.events[1].u32Size);
    EXPECT_EQ(7u, rec.events[1].u32Amount);
}

TEST(TemApi, UserBufferIsCopiedOnceOnlyWhenItHasASize)
{
    for (bool bCopy : {false, true}) {
        SCOPED_TRACE(bCopy ? "copied" : "handed on");
        TemRecorder rec;
        TemTestCtx ctx = {&rec, 5};
        ST_TEM_ATTR attr = TemTestAttr(&ctx, 20);
        // The size is the switch: 0 hands the pointer on, sizeof(ctx) makes TEM take its own copy.
        attr.stUserBuffer.u32TemBufferSize = bCopy ? sizeof(ctx) : 0;
        ASSERT_EQ(0, TemOpen("tem_buffer", attr));
        // No callback has run yet, because nothing was sent and monitoring has not started. Every
        // recorded tag therefore shows the later state: 5 from a private copy, 6 from the shared
        // context.
        ctx.u32Tag = 6;  // a private copy keeps what the buffer held at TemOpen

        // One monitor call and one event are both awaited, so the buffers compared below come from
        // both kinds of callback.
        ASSERT_EQ(0, TemStartMonitor("tem_buffer"));
        ASSERT_TRUE(rec.WaitFor([&] { return rec.monitorAtMs.size() >= 1; }));
        ASSERT_EQ(0, TemTestSendInt("tem_buffer", 1));
        ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 1; }));
        ASSERT_EQ(0, TemClose("tem_buffer"));

        ASSERT_GE(rec.buffers.size(), 2u);
        const ST_TEM_BUFFER first = rec.buffers.front();
        for (const ST_TEM_BUFFER &seen : rec.buffers) {
            EXPECT_EQ(first.pTemBuffer, seen.pTemBuffer);  // one buffer for all callbacks
            EXPECT_EQ(attr.stUserBuffer.u32TemBufferSize, seen.u32TemBufferSize);
        }
        // The callbacks' pointer differs from &ctx exactly when a copy was asked for.
        EXPECT_EQ(bCopy, &ctx != first.pTemBuffer);
        for (uint32_t tag : rec.tags)
            EXPECT_EQ(bCopy ? 5u : 6u, tag);
    }
}

TEST(TemApi, ThreadCarriesTheFirst15CharactersOfItsName)
{
    struct Case {
        const char *name;
        const char *listed;
    } cases[] = {
        {"VENC_OUT_0", "VENC_OUT_0"},
        {"RtpSendMedia", "RtpSendMedia"},
        {"RtpSendMediaAudio", "RtpSendMediaAud"},
        {"mediacast_monitor", "mediacast_monit"},
    };
    for (const Case &c : cases) {
        TemRecorder rec;
        TemTestCtx ctx = {&rec, 0};
        ASSERT_EQ(0, TemOpen(c.name, TemTestAttr(&ctx, 0)));
        // The recorder asks for the thread name from inside a callback, so one event is needed to
        // get it recorded.
        ASSERT_EQ(0, TemTestSendInt(c.name, 1));
        ASSERT_TRUE(rec.WaitFor([&] { return rec.events.size() == 1; }));
        // The full name is used to close, even where the thread carries a shortened one:
        // RtpSendMediaAudio has 17 characters and its thread shows the first 15.
        EXPECT_EQ(0, TemClose(c.name));
        EXPECT_EQ(c.listed, rec.threadNames.at(0));
    }
}

TEST(TemApi, ThreadThatCannotBeCreatedLeavesTheNameFree)
{
    TemRecorder rec;
    TemTestCtx ctx = {&rec, 0};
    ST_TEM_ATTR attr = TemTestAttr(&ctx, 0);
    ASSERT_EQ(0, pthread_attr_init(&attr.thread_attr));
    // Three quarters of the address range can never be mapped as a stack. Setting the size still
    // succeeds, so the failure comes only when TemOpen creates the thread.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr.thread_attr, SIZE_MAX / 4 * 3));

    int ret = 0;
    std::string out = Captured([&] { ret = TemOpen("tem_no_thread", attr); });
    EXPECT_EQ(-1, ret);
    EXPECT_NE(std::string::npos, out.find("[PTHREAD] ")) << out;
    pthread_attr_destroy(&attr.thread_attr);

    // Not being found shows that the failed open left no entry behind under this name.
    out = Captured([&] { ret = TemClose("tem_no_thread"); });
    EXPECT_EQ(-1, ret);
    EXPECT_NE(std::string::npos, out.find("Not found compaired list: tem_no_thread\n")) << out;
}

}  // namespace
