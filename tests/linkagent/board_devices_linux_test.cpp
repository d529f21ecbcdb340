// The box's watchdog and reset-button classes on a device that is neither: the
// kernel refuses each request, and the classes pass the refusal on.
#include "reset_button.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(WatchdogLinux, RequestsTheKernelRefusesFail)
{
    Watchdog watchdog;
    EXPECT_EQ(watchdog.Open("/nonexistent/watchdog"), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(watchdog.Open("/dev/null"), 0);
    for (int rc : {watchdog.Enable(), watchdog.Disable(), watchdog.SetTimeout(6),
                   watchdog.KeepAlive()}) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, ENOTTY);
    }
    EXPECT_EQ(watchdog.WriteMagicClose(), 0);
    watchdog.Close();
    EXPECT_FALSE(watchdog.IsOpen());
}

TEST(ResetButtonLinux, RequestsTheKernelRefusesFailAndLeaveTheCode)
{
    ResetButton button;
    EXPECT_EQ(button.Open("/nonexistent/SW_RST"), -1);
    ASSERT_EQ(button.Open("/dev/null"), 0);
    int code = 7;
    EXPECT_EQ(button.Get(&code), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(button.Set(0), -1);
    EXPECT_EQ(SW_RST_GET, 0x100001ul);
    EXPECT_EQ(SW_RST_SET, 0x100002ul);
}

} // namespace
