/*
 * Checks how the host board keeps the box's files apart from the machine's own: paths and shell
 * commands are redirected under the folder named by BOX_ROOT, and a reboot becomes a file in it.
 * Entering the box needs both that variable and a marker file in the folder, and moves the process
 * there. The environment and the working directory belong to the whole process, so a test that
 * changes them affects those after it. The process listing is tried on a live thread of the test
 * itself.
 */
#include "board.h"
#include "run_command.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class BoardTest : public ::testing::Test {
protected:
    // Declared before root_, which is initialised from it.
    TempBoxRoot box_;
    const std::string root_ = box_.Root();
};

TEST_F(BoardTest, PathsOfTheBoxMoveUnderTheRoot)
{
    // A prefix counts only as whole path components, so /customerx stays. Under /proc and /dev
    // just some entries belong to the box: /proc/self/status and /dev/null remain the machine's.
    // Relative paths are left alone.
    struct Case {
        const char *path;
        bool mapped;
    } cases[] = {
        {"/customer/device_config.ini", true}, {"/customer", true},
        {"/config/device_config.ini", true},   {"/tmp/app/web/", true},
        {"/proc/mi_modules/mi_venc/mi_venc0", true}, {"/dev/SW_RST", true},
        {"/dev/ttyS0", true},                  {"/dev/i2c-1", true},
        {"/dev/null", false},                  {"/bin/sh", false},
        {"/customerx", false},                 {"/proc/self/status", false},
        {"customer/dev_port_config.ini", false},
    };
    for (const Case &c : cases) {
        std::string want = c.mapped ? root_ + c.path : c.path;
        EXPECT_EQ(BoardPath(c.path), want) << c.path;
    }
}

TEST_F(BoardTest, CommandsHaveTheirBoxPathsMapped)
{
    // A path is recognised where a word begins, also right after a quote, but not in the middle of
    // one such as a/customer/b.
    const std::string r = root_;
    struct Case {
        std::string in, out;
    } cases[] = {
        {"cp /customer/debug_log_0.txt /tmp/app/web/www/",
         "cp " + r + "/customer/debug_log_0.txt " + r + "/tmp/app/web/www/"},
        {"arp -n > /customer/client_ip_list.ini", "arp -n > " + r + "/customer/client_ip_list.ini"},
        {"echo x >/dev/null", "echo x >/dev/null"},
        {"tar -xzf \"/tmp/update_app.tar.gz\"", "tar -xzf \"" + r + "/tmp/update_app.tar.gz\""},
        {"ls a/customer/b", "ls a/customer/b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardCommand(c.in), c.out) << c.in;
}

TEST_F(BoardTest, EnterRefusesWhatIsNotABoxRoot)
{
    EXPECT_EQ(BoardEnter("t"), -1);  // no marker yet
    unsetenv("BOX_ROOT");
    EXPECT_EQ(BoardEnter("t"), -1);
    setenv("BOX_ROOT", root_.c_str(), 1);
    // The marker counts by being there; an empty file will do.
    std::ofstream(root_ + "/" + BoardRootMarker).close();
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    EXPECT_EQ(BoardEnter("t"), 0);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    char real[4096];
    // getcwd reports a path with symbolic links resolved, so the root is resolved too before
    // comparing.
    ASSERT_NE(realpath(root_.c_str(), real), nullptr);
    EXPECT_STREQ(now, real);
    ASSERT_EQ(chdir(before), 0);
}

TEST_F(BoardTest, RebootIsARequestInTheBoxRoot)
{
    ASSERT_EQ(BoardReboot(), 0);
    std::ifstream req(root_ + "/" + BoardRebootRequest);
    // Stays 0, which is no process's own id, if the request file is missing.
    int pid = 0;
    req >> pid;
    EXPECT_EQ(pid, getpid());
}

// The health monitor recognises a pipeline by its threads' names in the listing;
// the listing must show them on this board's own pstree, not the process's name.
TEST(BoardProcessListTest, ShowsThreadsByTheirOwnNames)
{
    struct Named {
        static void *Run(void *arg)
        {
            pthread_setname_np(pthread_self(), "VENC_OUT_0");
            while (!static_cast<std::atomic<bool> *>(arg)->load())
                usleep(10000);
            return nullptr;
        }
    };
    std::atomic<bool> done{false};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, Named::Run, &done), 0);
    // Gives the thread time to start and name itself before the listing is taken.
    usleep(50000);
    std::vector<std::string> argv;
    for (const char *const *word = BoardProcessList; *word != nullptr; ++word)
        argv.push_back(*word);
    std::string listing;
    int status = kes::test::RunCommand(argv, &listing);
    // The thread reads done from this stack frame, so it is stopped and joined before any
    // assertion below can return.
    done = true;
    pthread_join(thread, nullptr);
    ASSERT_EQ(status, 0) << "the board's listing program did not run";
    std::string own = "(" + std::to_string(getpid()) + ")";
    // The search for the thread starts at this process's entry, so a namesake listed earlier
    // cannot satisfy it.
    size_t at = listing.find(own);
    ASSERT_NE(at, std::string::npos) << listing;
    EXPECT_NE(listing.find("{VENC_OUT_0}", at), std::string::npos) << listing;
}

// EXPECT_DEATH runs the call in a child process and matches its error output, so the test program
// outlives the exit.
TEST(BoardDeathTest, NoBoxRootIsFatalNotTheMachinesPaths)
{
    unsetenv("BOX_ROOT");
    EXPECT_DEATH(BoardPath("/customer/x"), "BOX_ROOT is not set");
}

} // namespace
