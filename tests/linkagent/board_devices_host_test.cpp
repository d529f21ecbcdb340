// The host board's stand-ins for the watchdog, the reset button and the UART, as
// the box simulator and the tests read and set them in the box root.
#include "reset_button.h"
#include "uart.h"
#include "watchdog.h"

#include "pty_stand_in.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

TEST(WatchdogHost, StateLineFollowsEveryOperation)
{
    TempBoxRoot box;
    Watchdog watchdog;
    EXPECT_EQ(watchdog.Open("/dev/watchdog"), -1) << "no stand-in: no watchdog";
    EXPECT_EQ(errno, ENOENT);
    box.Write("/dev/watchdog", "");
    ASSERT_EQ(watchdog.Open("/dev/watchdog"), 0);
    // The steps build on one another: the feed count grows from 0 to 2 over the two KeepAlive
    // calls and survives Disable, so the rows cannot be reordered.
    const struct {
        int (Watchdog::*op)();
        const char *line;
    } steps[] = {
        {&Watchdog::Enable, "enabled timeout=0 feeds=0\n"},
        {&Watchdog::KeepAlive, "enabled timeout=0 feeds=1\n"},
        {&Watchdog::KeepAlive, "enabled timeout=0 feeds=2\n"},
        {&Watchdog::Disable, "disabled timeout=0 feeds=2\n"},
    };
    for (const auto &s : steps) {
        EXPECT_EQ((watchdog.*s.op)(), 0);
        EXPECT_EQ(box.Read("/dev/watchdog"), s.line);
    }
    EXPECT_EQ(watchdog.SetTimeout(6), 0);
    EXPECT_EQ(box.Read("/dev/watchdog"), "disabled timeout=6 feeds=2\n");
    // A timeout of zero is refused.
    EXPECT_EQ(watchdog.SetTimeout(0), -1);
}

TEST(WatchdogHost, OnlyTheMagicCloseStopsIt)
{
    TempBoxRoot box;
    box.Write("/dev/watchdog", "");
    {
        // The inner scope destroys the object without a magic close, and the state line must still
        // say enabled afterwards.
        Watchdog watchdog;
        ASSERT_EQ(watchdog.Open("/dev/watchdog"), 0);
        watchdog.Enable();
        watchdog.SetTimeout(6);
    }
    EXPECT_EQ(box.Read("/dev/watchdog"), "enabled timeout=6 feeds=0\n") << "unexpected close";
    Watchdog watchdog;
    ASSERT_EQ(watchdog.Open("/dev/watchdog"), 0);
    watchdog.Enable();
    EXPECT_EQ(watchdog.WriteMagicClose(), 0);
    watchdog.Close();
    // Opening again started from fresh values, so the earlier timeout of 6 is gone. The single
    // feed comes from the magic close write, as KeepAlive was not called before this read.
    EXPECT_EQ(box.Read("/dev/watchdog"), "disabled timeout=0 feeds=1\n");
    EXPECT_FALSE(watchdog.IsOpen());
    EXPECT_EQ(watchdog.KeepAlive(), -1);
}

TEST(ResetButtonHost, ReadsAndSetsThePressCode)
{
    TempBoxRoot box;
    ResetButton button;
    EXPECT_EQ(button.Open("/dev/SW_RST"), -1);
    box.Write("/dev/SW_RST", "5\n");
    ASSERT_EQ(button.Open("/dev/SW_RST"), 0);
    // The file is rewritten while the button stays open, so Get has to read the current text on
    // every call. Empty text and text without a number both give 0 and still count as success.
    const struct {
        const char *file;
        int code;
    } cases[] = {{"5\n", 5}, {"1", 1}, {"", 0}, {"junk", 0}, {"-3\n", -3}};
    for (const auto &c : cases) {
        box.Write("/dev/SW_RST", c.file);
        // 99 appears in no row, so a Get that returned 0 without storing a code would be noticed.
        int code = 99;
        EXPECT_EQ(button.Get(&code), 0) << c.file;
        EXPECT_EQ(code, c.code) << c.file;
    }
    box.Write("/dev/SW_RST", "5\n");
    int code = 99;
    button.Get(&code);
    button.Get(&code);
    EXPECT_EQ(code, 5) << "reading does not clear";
    EXPECT_EQ(button.Set(0), 0);
    EXPECT_EQ(box.Read("/dev/SW_RST"), "0\n");
    EXPECT_EQ(button.Get(&code), 0);
    EXPECT_EQ(code, 0);
}

TEST(UartHost, WritesReachThePseudoTerminal)
{
    TempBoxRoot box;
    // The pseudo-terminal must exist at this path before the Uart opens it.
    PtyStandIn pty(box.Path("/dev/ttyS0"));
    ASSERT_TRUE(pty.ok());
    Uart uart;
    ASSERT_EQ(uart.Open("/dev/ttyS0"), 0);
    // A terminal line that is not raw may translate 0x0A and 0x0D, and 0x00 would end the data
    // early if it were handled as a string.
    const uint8_t bytes[] = {0xA5, 0x0A, 0x0D, 0x00};
    EXPECT_EQ(uart.Write(bytes, sizeof(bytes)), 4);
    EXPECT_EQ(pty.Read(200), std::vector<uint8_t>(bytes, bytes + 4)) << "raw line, no mapping";
    EXPECT_EQ(uart.DiscardOutput(), 0);
    uart.Close();
    EXPECT_FALSE(uart.IsOpen());
}

TEST(UartHost, AFifoStandInTakesBytesButCannotDiscard)
{
    TempBoxRoot box;
    std::string fifo = box.Path("/dev/ttyS1");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened first and without blocking: opening a FIFO for writing otherwise
    // waits for a reader, or fails if it is non-blocking.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Uart uart;
    ASSERT_EQ(uart.Open("/dev/ttyS1"), 0);
    EXPECT_EQ(uart.Write("ab", 2), 2);
    char got[4] = {};
    EXPECT_EQ(read(reader, got, sizeof(got)), 2);
    // Discarding is a terminal request, which a FIFO answers with ENOTTY even though plain writes
    // to it work.
    EXPECT_EQ(uart.DiscardOutput(), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(reader);
}

} // namespace
