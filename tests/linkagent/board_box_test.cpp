// The box board's reboot runs the command "reboot", so init shuts the box down in
// order. The command here is a stand-in: PATH names only the test's own folder, so
// nothing else called reboot can ever be found and run.
#include "owned_dir.h"
#include "board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class BoxBoardReboot : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = kes::test::MakeOwnedDir("box-reboot.");
        ASSERT_FALSE(dir_.empty());
        const char *path = getenv("PATH");
        path_ = path != nullptr ? path : "";
        setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", path_.c_str(), 1);
        kes::test::RemoveOwnedDir(dir_);
    }
    // A reboot command that notes its arguments and exits with status.
    void StandIn(int status)
    {
        std::ofstream(dir_ + "/reboot") << "#!/bin/sh\necho \"reboot $*\" >> " << dir_
                                        << "/calls\nexit " << status << "\n";
        chmod((dir_ + "/reboot").c_str(), 0755);
    }
    std::string Calls() const
    {
        std::ifstream in(dir_ + "/calls");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
    std::string path_;
};

TEST_F(BoxBoardReboot, RunsTheRebootCommand)
{
    StandIn(0);
    EXPECT_EQ(BoardReboot(), 0);
    EXPECT_EQ(Calls(), "reboot \n");
}

TEST_F(BoxBoardReboot, ACommandThatFailsOrIsMissingIsAFailure)
{
    StandIn(1);
    EXPECT_EQ(BoardReboot(), -1);
    EXPECT_EQ(Calls(), "reboot \n");
    remove((dir_ + "/reboot").c_str());
    EXPECT_EQ(BoardReboot(), -1);
}

} // namespace
