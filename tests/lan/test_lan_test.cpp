// The test LAN keeps its traffic to itself and leaves nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "in_netns.h"
#include "test_lan.h"

using kes::test::InNetns;
using kes::test::TestLan;

namespace {

// One port serves all the hosts: sockets in different network namespaces can bind the same number
// without clashing.
constexpr uint16_t kPort = 47001;

// This has to be a macro, since GTEST_SKIP returns from the function it is expanded in; inside a
// helper it would leave the helper and let the test go on.
#define SKIP_UNLESS_LAN()                                        \
    do {                                                         \
        if (!TestLan::Available())                               \
            GTEST_SKIP() << "needs root for network namespaces"; \
    } while (0)

std::set<std::string> InterfacesHere()
{
    std::set<std::string> names;
    struct if_nameindex *list = if_nameindex();
    // The array ends with an entry whose index is 0. A null list, which means failure, yields an
    // empty set.
    for (struct if_nameindex *i = list; i != nullptr && i->if_index != 0; ++i)
        names.insert(i->if_name);
    if_freenameindex(list);
    return names;
}

bool NetnsExists(const std::string &ns)
{
    return access(("/run/netns/" + ns).c_str(), F_OK) == 0;
}

// Gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty())
        return true;
    // The program name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is sought. In "123 (sleep) Z 1" it is at 10 and the state letter at 12.
    size_t paren = text.rfind(')');
    return paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0;
}

// A UDP socket on kPort inside the host, or -1.
int Listener(const TestLan &lan, const std::string &host)
{
    // A socket stays in the namespace it was created in, so the caller can use the returned one
    // after this guard is gone. The caller closes it.
    InNetns in(lan, host);
    if (!in.ok())
        return -1;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address means any local address, so the socket takes both unicast and broadcast
    // datagrams for the port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool Readable(int s, int timeoutMs)
{
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

TEST(TestLan, BroadcastFromTheBoxReachesItsLanAndNothingElse)
{
    SKIP_UNLESS_LAN();
    // Taken before either LAN exists, so that an interface left in the test's own namespace by
    // their setup shows up as a difference.
    const std::set<std::string> before = InterfacesHere();
    TestLan lan({"box", "rx"});
    TestLan other({"box", "rx"});
    ASSERT_TRUE(lan.ok());
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(InterfacesHere(), before) << "the test LANs must not add interfaces here";
    EXPECT_NE(lan.Broadcast(), other.Broadcast());

    int rx = Listener(lan, "rx");
    int otherBox = Listener(other, "box");
    int otherRx = Listener(other, "rx");
    ASSERT_GE(rx, 0);
    ASSERT_GE(otherBox, 0);
    ASSERT_GE(otherRx, 0);

    {
        InNetns in(lan, "box");
        ASSERT_TRUE(in.ok());
        int tx = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        // Linux refuses to send to a broadcast address from a socket without this option.
        ASSERT_EQ(setsockopt(tx, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = inet_addr(lan.Broadcast().c_str());
        // sizeof counts the terminating zero: 9 characters make 10 bytes, the length expected from
        // recvfrom, and the received text is already terminated for the string comparison.
        const char msg[] = "hello lan";
        ASSERT_EQ(sendto(tx, msg, sizeof(msg), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
                  static_cast<ssize_t>(sizeof(msg)));
        close(tx);
    }

    ASSERT_TRUE(Readable(rx, 2000)) << "the LAN peer got nothing";
    char buf[64] = {};
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ASSERT_EQ(recvfrom(rx, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fromLen), 10);
    EXPECT_STREQ(buf, "hello lan");
    EXPECT_EQ(inet_ntoa(from.sin_addr), lan.Addr("box"));

    // The first check gives a stray datagram 300 ms to turn up; the second needs no wait of its
    // own because that time has passed for it too.
    EXPECT_FALSE(Readable(otherBox, 300)) << "a datagram leaked into another LAN";
    EXPECT_FALSE(Readable(otherRx, 0)) << "a datagram leaked into another LAN";
    close(rx);
    close(otherBox);
    close(otherRx);
}

TEST(TestLan, HostsGetEth0WithTheAddressesAsked)
{
    SKIP_UNLESS_LAN();
    TestLan lan({"box=20", "rx", "bare=-"});
    ASSERT_TRUE(lan.ok());
    // Keeps the text up to and including the last dot, so a.b.c.255 gives "a.b.c." to which a host
    // number can be appended.
    const std::string net = lan.Broadcast().substr(0, lan.Broadcast().rfind('.') + 1);
    EXPECT_EQ(lan.Addr("box"), net + "20");
    EXPECT_EQ(lan.Addr("rx"), net + "2");
    EXPECT_EQ(lan.Addr("bare"), "");

    std::string out;
    ASSERT_EQ(lan.Run("box", {"ip", "-o", "-4", "addr", "show", "dev", "eth0"}, &out), 0);
    EXPECT_NE(out.find("inet " + net + "20/24 brd " + lan.Broadcast()), std::string::npos) << out;
    // The string still holds the previous command's output, so the empty result expected below
    // relies on Run replacing it. Status 0 shows that eth0 exists even without an address.
    ASSERT_EQ(lan.Run("bare", {"ip", "-o", "-4", "addr", "show", "dev", "eth0"}, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lan.Run("rx", {"ping", "-c", "1", "-W", "2", lan.Addr("box")}), 0);

    ASSERT_EQ(lan.SetLink("rx", false), 0);
    ASSERT_EQ(lan.Run("rx", {"cat", "/sys/class/net/eth0/carrier"}, &out), 0);
    EXPECT_EQ(out, "0\n");
    ASSERT_EQ(lan.SetLink("rx", true), 0);
    ASSERT_EQ(lan.Run("rx", {"cat", "/sys/class/net/eth0/carrier"}, &out), 0);
    EXPECT_EQ(out, "1\n");

    EXPECT_EQ(lan.Run("box", {"sh", "-c", "exit 7"}), 7);
    EXPECT_NE(lan.Run("nohost", {"true"}), 0);
}

// What one receiver saw of a burst: how many datagrams, and the time from the
// first to the last.
struct Arrivals {
    int count = 0;
    double seconds = 0;
};

// Reads datagrams until none has come for a second. Its buffer holds the whole
// burst, so every datagram the cable delivers is counted, however late the
// reader gets to it; each is timed by the kernel as it arrived (SO_TIMESTAMPNS,
// set on the socket before the burst), not when a reader that started late or
// was kept waiting by a busy machine took it.
Arrivals Receive(int s)
{
    Arrivals a;
    double first = 0, last = 0;
    char buf[2048];
    char control[CMSG_SPACE(sizeof(timespec))];
    while (Readable(s, 1000)) {
        iovec data{buf, sizeof(buf)};
        msghdr msg{};
        msg.msg_iov = &data;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        if (recvmsg(s, &msg, 0) <= 0)
            continue;
        const cmsghdr *stamp = CMSG_FIRSTHDR(&msg);
        if (stamp == nullptr || stamp->cmsg_level != SOL_SOCKET || stamp->cmsg_type != SCM_TIMESTAMPNS) {
            ADD_FAILURE() << "a datagram without its arrival time";
            continue;
        }
        timespec at;
        memcpy(&at, CMSG_DATA(stamp), sizeof(at));
        last = double(at.tv_sec) + double(at.tv_nsec) * 1e-9;
        if (a.count++ == 0)
            first = last;
    }
    a.seconds = last - first;
    return a;
}

TEST(TestLan, ACableWithALineRateCarriesEveryDatagramOfABurstAtThatRate)
{
    SKIP_UNLESS_LAN();
    // A picture's worth of full RTP datagrams handed to a sending socket at once:
    // the cable of "box" must pass them one by one at its rate (the sender waiting
    // while the line is busy), in both directions, and lose none.
    constexpr size_t kPayload = 1456;
    constexpr double kWireBytes = kPayload + 8 + 20 + 14;   // UDP, IP, Ethernet
    const struct {
        const char *rate;
        double bitsPerSecond;
        const char *from, *to;
        int datagrams;
    } cases[] = {
        {"100mbit", 100e6, "box", "rx", 600},
        {"100mbit", 100e6, "rx", "box", 600},
        {"10mbit", 10e6, "box", "rx", 100},
    };
    TestLan lan({"box", "rx"});
    ASSERT_TRUE(lan.ok());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " from " + c.from + " to " + c.to);
        ASSERT_EQ(lan.SetRate("box", c.rate), 0);
        int rx = Listener(lan, c.to);
        ASSERT_GE(rx, 0);
        const int big = 8 << 20, on = 1;
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        ASSERT_EQ(setsockopt(rx, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)), 0);
        Arrivals seen;
        std::thread reader([&] { seen = Receive(rx); });
        int tx;
        {
            InNetns in(lan, c.from);
            ASSERT_TRUE(in.ok());
            tx = socket(AF_INET, SOCK_DGRAM, 0);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = inet_addr(lan.Addr(c.to).c_str());
        const std::vector<char> datagram(kPayload, 'x');
        int sent = 0;
        for (int i = 0; i < c.datagrams; ++i)
            sent += sendto(tx, datagram.data(), datagram.size(), 0,
                           reinterpret_cast<sockaddr *>(&to), sizeof(to)) == ssize_t(kPayload);
        close(tx);
        reader.join();
        close(rx);
        EXPECT_EQ(sent, c.datagrams);
        EXPECT_EQ(seen.count, c.datagrams) << "the cable lost datagrams";
        // Timed at arrival by the kernel: a busy machine can only hold the
        // sender back, which makes the burst take longer, never shorter.
        const double line = (c.datagrams - 1) * kWireBytes * 8 / c.bitsPerSecond;
        EXPECT_GE(seen.seconds, 0.95 * line) << "faster than the line";
    }

    ASSERT_EQ(lan.SetRate("box", "off"), 0);
    std::string out;
    ASSERT_EQ(lan.Run("box", {"tc", "qdisc", "show", "dev", "eth0"}, &out), 0);
    EXPECT_EQ(out.find("tbf"), std::string::npos) << out;
    EXPECT_NE(lan.SetRate("box", "fast"), 0);
    EXPECT_NE(lan.SetRate("nohost", "100mbit"), 0);
}

TEST(TestLan, GoingOutOfScopeEndsItsProcessesAndRemovesIt)
{
    SKIP_UNLESS_LAN();
    std::string ns;
    pid_t sleeper;
    {
        TestLan lan({"box"});
        ASSERT_TRUE(lan.ok());
        ns = lan.Netns("box");
        ASSERT_TRUE(NetnsExists(ns));
        sleeper = lan.Spawn("box", {"sleep", "30"});
        ASSERT_GT(sleeper, 0);
    }
    // The sleeper is a child of this process and is reaped here. Death by a signal shows that it
    // was ended rather than having slept its 30 seconds out.
    int status = 0;
    ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(NetnsExists(ns));
}

// A child process that created a LAN, started a process inside it and waits,
// from inside the box when asked.
// A child whose LAN never came up would otherwise pause for ever and hold the
// test runner's output pipe open, so it is ended when the test leaves it.
struct LanChild {
    pid_t pid = -1;
    std::string ns;     // the box's namespace
    pid_t inside = -1;  // the process started in the box

    LanChild() = default;
    // The source gives up its pid, so that just one of the two destructors kills and reaps the
    // child.
    LanChild(LanChild &&o) noexcept : pid(o.pid), ns(std::move(o.ns)), inside(o.inside) { o.pid = -1; }
    LanChild(const LanChild &) = delete;
    LanChild &operator=(const LanChild &) = delete;
    ~LanChild()
    {
        if (pid > 0)
            KillAndReap(SIGKILL);
    }

    // The pid checks come first because an empty ns would test the /run/netns/ directory itself,
    // which may well exist.
    bool Ready() const { return pid > 0 && inside > 0 && NetnsExists(ns); }
    // Returns the raw wait status, to be read with WIFSIGNALED and the like, or -1 if waiting
    // failed. Clearing pid keeps the destructor from signalling a number the system may have
    // reused.
    int KillAndReap(int sig)
    {
        kill(pid, sig);
        int status = 0;
        const bool reaped = waitpid(pid, &status, 0) == pid;
        pid = -1;
        return reaped ? status : -1;
    }
};

// The child reports "NAMESPACE PID" through a pipe once its LAN is up and it has entered the box
// if asked. The parent blocks on that line, so a signal sent afterwards finds the setup finished.
LanChild StartLanChild(bool waitInBox)
{
    LanChild c;
    int fds[2];
    if (pipe(fds) != 0)
        return c;
    c.pid = fork();
    if (c.pid == 0) {
        close(fds[0]);
        TestLan lan({"box"});
        int sleeper = lan.ok() ? lan.Spawn("box", {"sleep", "30"}) : -1;
        std::string line = lan.Netns("box") + " " + std::to_string(sleeper) + "\n";
        std::unique_ptr<InNetns> in;
        if (waitInBox)
            in = std::make_unique<InNetns>(lan, "box");
        if (write(fds[1], line.data(), line.size()) < 0)
            _exit(1);
        // Neither a fatal signal nor _exit runs destructors, so the removal the tests expect after
        // SIGTERM or SIGINT cannot come from lan going out of scope.
        pause();
        _exit(0);
    }
    // With the parent's copy of the write end still open, the read below would hang if the child
    // died before writing.
    close(fds[1]);
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
    close(fds[0]);
    std::string line = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    // "ns 1234\n" splits into "ns" and 1234, where atoi stops at the newline. Without a space the
    // whole text becomes ns and inside is -1, which Ready rejects.
    size_t space = line.find(' ');
    c.ns = line.substr(0, space);
    c.inside = space == std::string::npos ? -1 : atoi(line.c_str() + space + 1);
    return c;
}

TEST(TestLan, TerminatedTestRemovesItsLan)
{
    SKIP_UNLESS_LAN();
    const struct {
        int sig;
        bool inBox;  // the signal finds the test inside the LAN it must remove
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const auto &c : cases) {
        LanChild child = StartLanChild(c.inBox);
        ASSERT_TRUE(child.Ready()) << child.ns;
        // The child must die of the very signal it was sent, even though its LAN is removed first;
        // a normal exit would fail the check.
        int status = child.KillAndReap(c.sig);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        EXPECT_FALSE(NetnsExists(child.ns)) << "signal " << c.sig << " in box " << c.inBox;
        // This process is a grandchild, which the test cannot wait for, so its end is looked up in
        // /proc.
        EXPECT_TRUE(ProcessEnded(child.inside));
    }
}

TEST(TestLan, LanOfAKilledTestIsRemovedByTheNextOne)
{
    SKIP_UNLESS_LAN();
    LanChild child = StartLanChild(false);
    ASSERT_TRUE(child.Ready()) << child.ns;
    child.KillAndReap(SIGKILL);
    ASSERT_TRUE(NetnsExists(child.ns)) << "SIGKILL leaves no chance to clean up";

    // Creating a LAN is what clears the leftovers: the dead child's namespace exists just before
    // this line and must be gone after it. LANs still in use have to survive, as the broadcast
    // test holds two at once.
    TestLan next({"box"});
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(NetnsExists(child.ns));
    EXPECT_TRUE(ProcessEnded(child.inside));
}

}  // namespace
