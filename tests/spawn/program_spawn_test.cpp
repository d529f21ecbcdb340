#include "program_spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The descriptors a running program holds, read from outside it.
std::vector<int> Descriptors(pid_t pid)
{
    std::vector<int> fds;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return fds;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            fds.push_back(atoi(e->d_name));
    closedir(d);
    return fds;
}

// The descriptors the program pid holds once it has settled. Right after its exec
// the dynamic loader and the C library's locale open and close files of their own
// (a busy machine can catch it there), so a reading that shows more than the
// standard three is taken again, for up to ten seconds. Descriptors the starter
// left behind stay for the program's life and show in the last reading.
std::vector<int> SettledDescriptors(pid_t pid)
{
    std::vector<int> fds;
    for (int i = 0; i < 500; i++, usleep(20 * 1000)) {
        fds = Descriptors(pid);
        bool standardOnly = !fds.empty();
        for (int fd : fds)
            standardOnly = standardOnly && fd <= 2;
        if (standardOnly)
            break;
    }
    return fds;
}

// Waits until the program pid has become sleep (its exec done).
bool BecameSleep(pid_t pid)
{
    for (int i = 0; i < 250; i++) {
        if (ReadAll("/proc/" + std::to_string(pid) + "/comm") == "sleep\n")
            return true;
        usleep(20 * 1000);
    }
    return false;
}

// Whatever the starter left open, inheritable or not, stays behind: the program
// holds its standard descriptors only.
TEST(ProgramSpawnDescriptorsTest, AStartedProgramHoldsOnlyItsStandardDescriptors)
{
    int leftOpen = open("/dev/null", O_RDONLY);
    int leftSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(leftOpen, 3);
    ASSERT_GE(leftSocket, 3);

    const char *spawnArgv[] = {"sleep", "30", nullptr};
    pid_t spawned = SpawnProgram(spawnArgv, -1);
    ASSERT_GT(spawned, 0);
    ASSERT_TRUE(BecameSleep(spawned));
    std::vector<int> fds = SettledDescriptors(spawned);
    kill(spawned, SIGKILL);
    WaitProgram(spawned);
    EXPECT_FALSE(fds.empty());
    for (int fd : fds)
        EXPECT_LE(fd, 2) << "a spawned program holds descriptor " << fd;

    // The detached program tells its pid, then becomes sleep.
    char tmpl[] = "/tmp/spawn-fds.XXXXXX";
    int pidFile = mkstemp(tmpl);
    ASSERT_GE(pidFile, 0);
    close(pidFile);
    const char *detachedArgv[] = {"/bin/sh", "-c", "echo $$ > \"$1\"; exec sleep 30", "sh",
                                  tmpl, nullptr};
    ASSERT_EQ(StartProgramDetached(detachedArgv), 0);
    pid_t detached = 0;
    for (int i = 0; i < 250 && detached <= 0; i++, usleep(20 * 1000))
        detached = atoi(ReadAll(tmpl).c_str());
    remove(tmpl);
    ASSERT_GT(detached, 0);
    ASSERT_TRUE(BecameSleep(detached));
    fds = SettledDescriptors(detached);
    kill(detached, SIGKILL);
    EXPECT_FALSE(fds.empty());
    for (int fd : fds)
        EXPECT_LE(fd, 2) << "a detached program holds descriptor " << fd;

    close(leftOpen);
    close(leftSocket);
}

TEST(ProgramSpawnDescriptorsTest, ADetachedStartWithoutAProgramFails)
{
    const char *argv[] = {nullptr};
    EXPECT_EQ(StartProgramDetached(argv), -1);
}

TEST(ProgramSpawnOutputTest, WaitingForNoChildIsAFailure)
{
    EXPECT_EQ(WaitProgram(getpid()), -1);
}

} // namespace
