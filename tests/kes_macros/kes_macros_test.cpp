/*
 * Expands the logging and checking macros inside small named functions and compares what they
 * print, byte for byte, with text built here. The functions in MacroSite yield the source line of
 * their macro, so no line number is hard-coded. A test starts the capture, makes the call and then
 * takes the text; the aborting case is matched through a death test instead.
 */
#include "kes_macros.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The macros report the function they sit in, so they sit in named ones here.
struct MacroSite {
    static int Info()
    {
        // The macro and the return share one source line so that the returned __LINE__ equals the
        // printed one; splitting them would make the expected number too high.
        KES_INFO("value %d of %s\n", 5, "five"); return __LINE__;
    }
    static int Err()
    {
        KES_ERR("lost %s\n", "signal"); return __LINE__;
    }
    static int Pthread(int rc)
    {
        PTHREAD_CHECK(Fake(rc)); return __LINE__;
    }
    static int Fake(int rc) { return rc; }
    static int Assert(bool ok)
    {
        KES_ASSERT(ok); return __LINE__;
    }
    // Two media-library calls in a row; lines[i] is the line of call i.
    static int Sequence(int first, int second, int lines[2], bool *finished)
    {
        // The line is stored before EXEC_FUNC runs because a failing call returns from Sequence at
        // once, skipping whatever follows it.
        lines[0] = __LINE__; EXEC_FUNC(first);
        lines[1] = __LINE__; EXEC_FUNC(second);
        *finished = true;
        return 0;
    }
};

namespace {

std::string Line(int line)
{
    return std::to_string(line);
}

TEST(KesMacros, ConsoleTags)
{
    CaptureStdout();
    int line = MacroSite::Info();
    EXPECT_EQ(GetCapturedStdout(), "\33[1;32m[KES_INFO][Info][" + Line(line) + "]value 5 of five\n\33[0m");

    CaptureStdout();
    line = MacroSite::Err();
    EXPECT_EQ(GetCapturedStdout(), "\33[1;31m[KES_ERR][Err][" + Line(line) + "]lost signal\n\33[0m");
}

TEST(KesMacros, PthreadCheckReportsRealFailuresOnly)
{
    CaptureStdout();
    int line = MacroSite::Pthread(EINVAL);
    EXPECT_EQ(GetCapturedStdout(), std::string("[PTHREAD] ") + __FILE__ + ": " + Line(line) + ": Fake(rc)\n");

    for (int rc : {0, ETIMEDOUT}) {
        CaptureStdout();
        MacroSite::Pthread(rc);
        EXPECT_EQ(GetCapturedStdout(), "") << rc;
    }
}

TEST(KesMacros, AssertAbortsWithTheFullSignature)
{
    CaptureStdout();
    MacroSite::Assert(true);
    EXPECT_EQ(GetCapturedStdout(), "");

    // Assert returns the line of its check.
    int line = MacroSite::Assert(true);
    std::string want = std::string("ASSERT FAIL: ") + __FILE__ + " static int MacroSite::Assert(bool) " +
                       Line(line) + "\n";
    // The statement runs in a child process, so the redirected stdout and the abort leave the test
    // itself untouched.
    EXPECT_DEATH(
        {
            dup2(2, 1); // the message goes to stdout, the check reads stderr
            MacroSite::Assert(false);
        },
        testing::HasSubstr(want));
}

// What EXEC_FUNC prints for the call on line in Sequence.
std::string Passed(int line)
{
    return "\33[1;32m[KES_INFO][Sequence][" + Line(line) + "](Sequence " + Line(line) +
           ")exec function pass\n\33[0m";
}

std::string Failed(int line, const char *error)
{
    return "\33[1;31m[KES_ERR][Sequence][" + Line(line) + "][Sequence " + Line(line) +
           "]exec function failed, error:" + error + "\n\33[0m";
}

TEST(KesMacros, ExecFuncReturnsTheFirstFailure)
{
    int lines[2] = {0, 0};
    bool finished = false;
    CaptureStdout();
    EXPECT_EQ(MacroSite::Sequence(0, 0, lines, &finished), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(GetCapturedStdout(), Passed(lines[0]) + Passed(lines[1]));

    // The value does not fit a positive int, so the cast makes it negative; the log shows its 32
    // bits in hex, a0092001, just as -1 shows as ffffffff.
    const int failure = (int)0xA0092001; // a media-library error code
    finished = false;
    CaptureStdout();
    EXPECT_EQ(MacroSite::Sequence(0, failure, lines, &finished), failure);
    EXPECT_FALSE(finished);
    EXPECT_EQ(GetCapturedStdout(), Passed(lines[0]) + Failed(lines[1], "a0092001"));

    // The earlier runs left a line number here; clearing it lets a remaining 0 prove that the
    // second call was not reached.
    lines[1] = 0;
    CaptureStdout();
    EXPECT_EQ(MacroSite::Sequence(-1, 0, lines, &finished), -1);
    EXPECT_EQ(lines[1], 0) << "the second call ran";
    EXPECT_EQ(GetCapturedStdout(), Failed(lines[0], "ffffffff"));
}

} // namespace
