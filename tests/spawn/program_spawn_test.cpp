#include "program_spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <unistd.h>

namespace {

struct SpawnCase {
    const char *name;
    const char *argv[5];
    int status;    // what the wait gives when it started
    bool started;
};

void PrintTo(const SpawnCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramSpawnTest : public testing::TestWithParam<SpawnCase> {};

TEST_P(ProgramSpawnTest, StartAndWait)
{
    const SpawnCase &c = GetParam();
    pid_t pid = SpawnProgram(c.argv, -1);
    if (!c.started) {
        EXPECT_EQ(pid, -1);
        return;
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitProgram(pid), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramSpawnTest,
    testing::Values(SpawnCase{"ExitZero", {"true"}, 0, true},
                    SpawnCase{"ExitStatus", {"sh", "-c", "exit 7"}, 7, true},
                    SpawnCase{"ByPath", {"/bin/sh", "-c", "exit 5"}, 5, true},
                    SpawnCase{"KilledBySignal", {"sh", "-c", "kill -TERM $$"}, -1, true},
                    SpawnCase{"NotInPath", {"no-such-program-here"}, 0, false},
                    SpawnCase{"PathThatIsNoProgram", {"/dev/null"}, 0, false},
                    SpawnCase{"EmptyVector", {nullptr}, 0, false}),
    [](const testing::TestParamInfo<SpawnCase> &info) { return info.param.name; });

TEST(ProgramSpawnOutputTest, OutputGoesWhereItIsSent)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const char *argv[] = {"printf", "to the pipe", nullptr};
    pid_t pid = SpawnProgram(argv, fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitProgram(pid), 0);
    char text[32] = {};
    EXPECT_EQ(read(fds[0], text, sizeof(text) - 1), 11);
    EXPECT_STREQ(text, "to the pipe");
    close(fds[0]);
}

TEST(ProgramSpawnOutputTest, WaitingForNoChildIsAFailure)
{
    EXPECT_EQ(WaitProgram(getpid()), -1);
}

} // namespace
