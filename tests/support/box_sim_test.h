// The fixture of the system tests that boot the whole box: boxsim (BOXSIM_PROGRAM,
// defined by the test's build) runs a fresh box root in the "box" host of a test
// LAN, with "rx" as the peer on the LAN. The root stays behind after a failure,
// for a look.
#pragma once

#include "capture_fields.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kes::test {

inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until the condition holds or the time is up; whether it held.
inline bool Within(double seconds, const std::function<bool()> &condition)
{
    const double until = WallSeconds() + seconds;
    while (WallSeconds() < until) {
        if (condition())
            return true;
        usleep(100 * 1000);
    }
    return condition();
}

// The part of a console log written during one boot.
inline std::string BootPart(const std::string &log, int boot)
{
    const std::string head = "--- boot " + std::to_string(boot) + " ---\n";
    size_t at = log.find(head);
    if (at == std::string::npos)
        return "";
    size_t end = log.find("--- boot " + std::to_string(boot + 1) + " ---\n", at);
    return log.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
}

// Removes a folder with everything in it.
inline void RemoveTree(const std::string &path)
{
    nftw(
        path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

class BoxSimTest : public ::testing::Test {
public:
    const std::string &Root() const { return root_; }
    // The child of a process by its name (a program the boot's init started or
    // adopted), or -1.
    static int Program(int parent, const std::string &name)
    {
        const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                                 "/children";
        for (const std::string &word : Split(ReadText(path), ' '))
            if (!word.empty() && ReadText("/proc/" + word + "/comm") == name + "\n")
                return atoi(word.c_str());
        return -1;
    }

protected:
    void SetUp() override
    {
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box", "rx"});
        ASSERT_TRUE(lan_->ok());
        ASSERT_EQ(lan_->SetRate("box", kes::test::kBoxLineRate), 0);
        char tmpl[] = "/tmp/boxsim-box.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override
    {
        Stop();
        lan_.reset();
        if (!root_.empty() && !HasFailure())
            RemoveTree(root_);
        else if (!root_.empty())
            printf("the box root stays for a look: %s\n", root_.c_str());
    }

    // boxsim run with options; environment: NAME=VALUE words for its environment.
    void Start(const std::vector<std::string> &options, const std::vector<std::string> &environment = {})
    {
        std::vector<std::string> argv;
        if (!environment.empty()) {
            argv.push_back("env");
            argv.insert(argv.end(), environment.begin(), environment.end());
        }
        argv.insert(argv.end(), {BOXSIM_PROGRAM, "run"});
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(root_);
        pid_ = lan_->Spawn("box", argv);
        ASSERT_GT(pid_, 0);
    }
    // SIGTERM, as a person's Ctrl-C; the exit status, or -1.
    int Stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = Within(15, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Console(const std::string &program) const
    {
        return ReadText(root_ + "/console/" + program + ".log");
    }
    // The pid of the current boot's init, as this machine sees it.
    int InitPid() const
    {
        int pid = -1;
        for (const std::string &line : Split(Console("boxsim"), '\n')) {
            size_t at = line.find("(init ");
            if (at != std::string::npos)
                pid = atoi(line.c_str() + at + 6);
        }
        return pid;
    }

    std::unique_ptr<TestLan> lan_;
    std::string root_;
    int pid_ = -1;
};

} // namespace kes::test
