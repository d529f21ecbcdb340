#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "msg_seq.h"

namespace {

// The only test here that hands values out, so the counter starts at 0.
TEST(MsgSeq, RunsFromZeroToFFFEThenWrapsToZero)
{
    ASSERT_EQ(MsgSeqCurrent(), 0);
    for (unsigned expected = 0; expected <= 0xFFFE; ++expected) {
        ASSERT_EQ(MsgSeqNext(), expected);
        ASSERT_EQ(MsgSeqCurrent(), expected + 1);
    }
    EXPECT_EQ(MsgSeqCurrent(), 0xFFFF);
    EXPECT_EQ(MsgSeqNext(), 0);
    EXPECT_EQ(MsgSeqCurrent(), 1);
    EXPECT_EQ(MsgSeqNext(), 1);
}

// The check thread reads the counter while the main thread hands values out.
TEST(MsgSeq, CurrentMayBeReadFromAnotherThread)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            (void)MsgSeqCurrent();
    });
    uint16_t before = MsgSeqCurrent();
    for (int i = 0; i < 1000; ++i)
        MsgSeqNext();
    done.store(true);
    reader.join();
    EXPECT_EQ(MsgSeqCurrent(), static_cast<uint16_t>(before + 1000));
}

}  // namespace
