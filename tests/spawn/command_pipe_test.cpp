/*
 * Runs small programs through CommandPipe and checks the lines they print and the status that
 * Close returns. The table cases read whole lines until ReadLine returns false, then close.
 * Separate tests cover reading into a fixed buffer, a program that cannot start, and a second Open
 * on the same object. Close gives -1 when nothing is open.
 */
#include "command_pipe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct PipeCase {
    const char *name;
    // Listed without the final null pointer, which Terminated adds.
    std::vector<const char *> argv;
    std::vector<std::string> lines;  // as the whole-line reader gives them
    // The exit code, or -1 when a signal ended the program.
    int status;
};

std::vector<const char *> Terminated(std::vector<const char *> argv)
{
    argv.push_back(nullptr);
    return argv;
}

// Found by googletest through the namespace of PipeCase, so it must stay beside the type.
void PrintTo(const PipeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandPipeTest : public testing::TestWithParam<PipeCase> {};

TEST_P(CommandPipeTest, LinesAndExitStatus)
{
    const PipeCase &c = GetParam();
    CommandPipe pipe;
    // The terminated vector is a temporary that dies with this statement, so Open must be finished
    // with the array when it returns.
    ASSERT_EQ(pipe.Open(Terminated(c.argv).data()), 0);
    std::vector<std::string> lines;
    std::string line;
    while (pipe.ReadLine(&line))
        lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(pipe.Close(), c.status);
}

// One case keeps a pointer into this string, so it has to outlive the cases.
const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Programs, CommandPipeTest,
    testing::Values(
        PipeCase{"LinesWithAnEmptyOneAndNoFinalNewline", {"printf", "one\\n\\ntwo"},
                 {"one", "", "two"}, 0},
        PipeCase{"NoOutput", {"true"}, {}, 0},
        PipeCase{"ExitStatusAfterOutput", {"sh", "-c", "echo gone; exit 3"}, {"gone"}, 3},
        // A value is one argument, whatever it holds: no shell reads it.
        PipeCase{"ValueReachesTheProgramUnchanged", {"printf", "[%s]\\n", "a b;$(id)`x`*"},
                 {"[a b;$(id)`x`*]"}, 0},
        PipeCase{"LineLongerThanAnyBuffer", {"printf", "%s\\n", kLong.c_str()}, {kLong}, 0},
        PipeCase{"KilledBySignal", {"sh", "-c", "echo before; kill -KILL $$"}, {"before"}, -1}),
    [](const testing::TestParamInfo<PipeCase> &info) { return info.param.name; });

TEST(CommandPipeBufferTest, LongLineComesInPiecesOfTheBufferSize)
{
    const char *argv[] = {"printf", "abcdefg\\nh\\n", nullptr};
    CommandPipe pipe;
    ASSERT_EQ(pipe.Open(argv), 0);
    // Room for three characters and the null: abcdefg and its newline come as abc, def and g with
    // the newline. Unlike the string reader, this one keeps the newline, and a piece ends there.
    char line[4];
    std::vector<std::string> pieces;
    while (pipe.ReadLine(line, sizeof(line)) != nullptr)
        pieces.push_back(line);
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "g\n", "h\n"}));
    EXPECT_EQ(pipe.Close(), 0);
}

TEST(CommandPipeStartTest, ProgramThatCannotStartLeavesAClosedPipe)
{
    const char *argv[] = {"no-such-program-here", "x", nullptr};
    CommandPipe pipe;
    EXPECT_EQ(pipe.Open(argv), -1);
    char line[16];
    std::string whole;
    EXPECT_EQ(pipe.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_FALSE(pipe.ReadLine(&whole));
    EXPECT_EQ(pipe.Close(), -1);
}

// Opening again ends the first program's turn: its status is not mixed into the next.
TEST(CommandPipeStartTest, OpenAgainReadsTheNewProgram)
{
    const char *first[] = {"sh", "-c", "echo first; exit 4", nullptr};
    const char *second[] = {"echo", "second", nullptr};
    CommandPipe pipe;
    ASSERT_EQ(pipe.Open(first), 0);
    ASSERT_EQ(pipe.Open(second), 0);
    std::string line;
    ASSERT_TRUE(pipe.ReadLine(&line));
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(pipe.ReadLine(&line));
    // The first program's 4 is dropped; the second Close finds nothing open.
    EXPECT_EQ(pipe.Close(), 0);
    EXPECT_EQ(pipe.Close(), -1);
}

} // namespace
