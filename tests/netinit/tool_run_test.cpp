/*
 * Runs real programs through RunTool and compares its result and the exact text it prints: the
 * command first, then each line of the program's output.
 */
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(ToolRunTest, EchoesEveryOutputLineAndPassesTheExitStatus)
{
    CaptureStdout();
    // The tool receives a backslash and an n, which printf itself turns into a newline; the empty
    // middle line and the unterminated last one are both echoed.
    EXPECT_EQ(RunTool({"printf", "one\\n\\ntwo"}), 0);
    EXPECT_EQ(GetCapturedStdout(), "cmd= printf one\\n\\ntwo\n"
                                   "cmd:printf one\\n\\ntwo,output:one.\n"
                                   "cmd:printf one\\n\\ntwo,output:.\n"
                                   "cmd:printf one\\n\\ntwo,output:two.\n");

    CaptureStdout();
    EXPECT_EQ(RunTool({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(GetCapturedStdout(), "cmd= sh -c exit 3\n");
}

// Each value stays one argument, whatever it holds: no shell ever reads it.
TEST(ToolRunTest, ValuesReachTheToolUnchanged)
{
    CaptureStdout();
    EXPECT_EQ(RunTool({"printf", "[%s]\\n", "a b;$(id)`x`*"}), 0);
    EXPECT_EQ(GetCapturedStdout(), "cmd= printf [%s]\\n a b;$(id)`x`*\n"
                                   "cmd:printf [%s]\\n a b;$(id)`x`*,output:[a b;$(id)`x`*].\n");
}

TEST(ToolRunTest, ToolThatCannotStart)
{
    CaptureStdout();
    EXPECT_EQ(RunTool({"no-such-tool-here", "eth0"}), -2);
    EXPECT_EQ(GetCapturedStdout(), "cmd= no-such-tool-here eth0\npopen() failed.\n");
}

TEST(ToolRunTest, ToolKilledBySignalIsAFailure)
{
    CaptureStdout();
    // The shell kills itself ($$ is its own process ID), so there is no exit status to pass on.
    EXPECT_EQ(RunTool({"sh", "-c", "kill -KILL $$"}), -1);
    // Ends the capture, since gtest allows only one at a time.
    GetCapturedStdout();
}

} // namespace
