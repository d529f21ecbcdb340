// Waiting for a descriptor: ready, time-out, hang-up, a descriptor past FD_SETSIZE,
// and a signal in the middle of a wait, which must not end it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "net_wait.h"

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void CloseWriter()
    {
        close(fd[1]);
        // Marking the end closed keeps the destructor from closing the same number again, which
        // could by then belong to another descriptor.
        fd[1] = -1;
    }
    int fd[2] = {-1, -1};
};

void Nothing(int) {}

TEST(NetWaitFd, ReadyTimeOutAndHangUp)
{
    Pipe p;
    EXPECT_EQ(NetWaitFd(p.fd[1], POLLOUT, 0), 1);
    EXPECT_EQ(NetWaitFd(p.fd[0], POLLIN, 20), 0);
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    EXPECT_EQ(NetWaitFd(p.fd[0], POLLIN, -1), 1);
    char c;
    ASSERT_EQ(read(p.fd[0], &c, 1), 1);
    // The byte was read first because data left in the pipe would make poll report POLLIN beside
    // the hang-up, and this case is about a hang-up alone.
    p.CloseWriter();
    EXPECT_EQ(NetWaitFd(p.fd[0], POLLIN, 1000), -1);
}

TEST(NetWaitFd, TakesADescriptorPastFdSetSize)
{
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max < 2048)
        GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
    rlimit raised = lim;
    raised.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    Pipe p;
    // F_DUPFD gives the lowest free number from 1500 up, which is above the usual FD_SETSIZE of
    // 1024 and below the limit of 2048 just set.
    int high = fcntl(p.fd[0], F_DUPFD, 1500);
    ASSERT_GE(high, 1500);
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    EXPECT_EQ(NetWaitFd(high, POLLIN, 1000), 1);
    close(high);
    setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(NetWaitFd, ASignalDoesNotEndTheWait)
{
    struct sigaction sa {};
    sa.sa_handler = Nothing;  // no SA_RESTART: poll itself returns EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    Pipe p;
    pthread_t waiter = pthread_self();
    // The signal comes after about 30 ms and the byte about 100 ms later, so a result of 1 means
    // the wait went on after the interruption.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(p.fd[1], "x", 1), 1);
    });
    EXPECT_EQ(NetWaitFd(p.fd[0], POLLIN, 30000), 1);
    other.join();
    // The old action returns only after the join, since a SIGUSR1 arriving under the default
    // action would end the test process.
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
