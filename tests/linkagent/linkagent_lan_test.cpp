// linkagent in the box of a test LAN, judged by peers on another host: tshark
// decodes the boot notice and heartbeats it broadcasts, and socat sends infrared
// codes that must arrive at the box's serial port.
#include "capture_fields.h"
#include "lan_capture.h"
#include "pty_stand_in.h"
#include "segments.h"
#include "temp_box_root.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kes::test::LanCapture;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

std::string Hex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// One control message as tshark decoded it.
struct Seen {
    double at;
    std::string src, dst;
    int srcPort;
    std::string data; // the datagram in hexadecimal
};

// The box: a box root with the stand-ins, and linkagent started in it with its
// own IPC and PID namespaces (and /proc), as on a box of its own: its process
// listing shows no other test's pipeline threads.
class LinkagentLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box", "rx"});
        ASSERT_TRUE(lan_->ok());
        box_.Write("/.box-root", "");
        box_.Write("/customer/debug_log_1.txt", "");
        box_.Write("/customer/dev_port_config.ini",
                   "{\"dev_config\":{\"heart_port\":\"3020--3021\",\"ins_port\":\"4400\"}}");
        box_.Write("/customer/client_ip_list.ini",
                   "? (" + lan_->Addr("rx") + ") at 02:00:00:00:00:01 [ether] on eth0\n");
        box_.Write("/dev/watchdog", "");
        box_.Write("/dev/SW_RST", "0\n");
        pty_ = std::make_unique<PtyStandIn>(box_.Path("/dev/ttyS0"));
        ASSERT_TRUE(pty_->ok());
    }
    void TearDown() override
    {
        Stop();
        lan_.reset();
    }

    void Start(const std::vector<std::string> &args)
    {
        // A process table of its own: the daemon's scan for the web server and the
        // streaming application must not find those of tests running beside it.
        std::vector<std::string> argv = {"env",    "BOX_ROOT=" + box_.Root(),
                                          "unshare", "--ipc",
                                          "--pid",   "--fork",
                                          "--mount-proc", "--kill-child",
                                          LINKAGENT_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = lan_->Spawn("box", argv);
        ASSERT_GT(pid_, 0);
    }
    // The daemon under its unshare wrapper, which passes on its exit status.
    pid_t Daemon() const
    {
        const std::string children =
            "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
        for (int i = 0; i < 50; i++) {
            pid_t pid = 0;
            std::ifstream in(children);
            if (in >> pid && pid > 0)
                return pid;
            usleep(20 * 1000);
        }
        return pid_;
    }

    // SIGTERM and the exit status, or -1.
    int Stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(Daemon(), SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; i++)
            usleep(100 * 1000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status = -1;
        }
        pid_ = -1;
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sets mediacast's HDCP status in the daemon's segment, from a thread that
    // joins the daemon's IPC namespace for the purpose.
    bool SetHdcp(uint8_t status)
    {
        bool done = false;
        std::thread writer([&] {
            std::string ns = "/proc/" + std::to_string(pid_) + "/ns/ipc";
            int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWIPC) != 0)
                return;
            close(fd);
            int id = shmget(HDCP_SHM_KEY, sizeof(HdcpStatusSegment), 0);
            void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
            if (at == reinterpret_cast<void *>(-1))
                return;
            auto *segment = static_cast<volatile HdcpStatusSegment *>(at);
            segment->status = status;
            segment->changed = 1;
            shmdt(at);
            done = true;
        });
        writer.join();
        return done;
    }

    // What tshark decodes of a capture on rx of what reaches the control port.
    static std::vector<std::string> Fields()
    {
        return {"-T", "fields", "-E", "separator=|", "-e", "frame.time_epoch", "-e", "ip.src",
                "-e", "ip.dst", "-e", "udp.srcport", "-e", "data.data"};
    }

    static std::vector<Seen> Parse(const std::string &capture)
    {
        std::vector<Seen> seen;
        for (const std::string &line : Split(capture, '\n')) {
            std::vector<std::string> f = Split(line, '|');
            if (f.size() < 5)
                continue;
            seen.push_back({atof(f[0].c_str()), f[1], f[2], atoi(f[3].c_str()), f[4]});
        }
        return seen;
    }

    // The 17 bytes of a status message from the box.
    std::string Expected(int seq, int type, uint16_t status) const
    {
        in_addr a;
        inet_aton(lan_->Addr("box").c_str(), &a);
        const uint8_t *o = reinterpret_cast<const uint8_t *>(&a.s_addr);
        return Hex({0x01, 0x09, 0x00, 0x00, 0x00, uint8_t(seq), uint8_t(seq >> 8), uint8_t(type),
                    o[0], o[1], o[2], o[3], 0x07, 0xE6, 0x96, uint8_t(status >> 8),
                    uint8_t(status)});
    }

    std::unique_ptr<TestLan> lan_;
    TempBoxRoot box_;
    std::unique_ptr<PtyStandIn> pty_;
    int pid_ = -1;
};

TEST_F(LinkagentLan, BootNoticeHeartbeatsHdcpChangeAndLinkLoss)
{
    LanCapture tshark(*lan_, "rx", "udp dst port 3021");
    ASSERT_TRUE(tshark.Start()) << tshark.Log();
    Start({"1", "0", "0", "0", "1"});
    sleep(5);
    double hdcpAt = WallSeconds();
    ASSERT_TRUE(SetHdcp(1));
    sleep(2);
    double downAt = WallSeconds();
    ASSERT_EQ(lan_->SetLink("box", false), 0);
    sleep(4);
    double upAt = WallSeconds();
    ASSERT_EQ(lan_->SetLink("box", true), 0);
    sleep(4);
    std::string capture;
    ASSERT_EQ(tshark.Finish(Fields(), &capture), 0) << tshark.Log();
    EXPECT_EQ(Stop(), 0);

    std::vector<Seen> seen = Parse(capture);
    ASSERT_GE(seen.size(), 5u) << capture;
    int boots = 0;
    double hdcpBeat = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        const Seen &s = seen[i];
        EXPECT_EQ(s.src, lan_->Addr("box"));
        EXPECT_EQ(s.dst, lan_->Broadcast());
        EXPECT_EQ(s.srcPort, 3020);
        // The first message is the boot notice, every later one a heartbeat; the
        // status is the initial word until linkagent has seen the HDCP change (a
        // heartbeat may leave between the change and the pass that sees it), then
        // HDCP active.
        int type = i == 0 ? 2 : 1;
        if (hdcpBeat == 0 && s.at > hdcpAt && s.data == Expected(int(i), type, 0x0002))
            hdcpBeat = s.at;
        uint16_t status = hdcpBeat == 0 ? 0x0001 : 0x0002;
        EXPECT_EQ(s.data, Expected(int(i), type, status)) << "message " << i;
        boots += s.data.substr(14, 2) == "02";
        // Nothing goes while the cable is out (a message may be on its way at the
        // moment it is pulled).
        EXPECT_FALSE(s.at > downAt + 0.3 && s.at < upAt) << "message " << i << " at link down";
    }
    EXPECT_EQ(boots, 1);
    // The change is sent within a loop pass (200 ms), with room for a busy machine.
    ASSERT_GT(hdcpBeat, 0);
    EXPECT_LT(hdcpBeat - hdcpAt, 0.6);
    // Heartbeats resume after the link comes back, without a new boot notice.
    EXPECT_GT(seen.back().at, upAt);
    // The periodic ones come 1 to 2 seconds apart (whole seconds are compared).
    for (size_t i = 1; i < seen.size(); i++) {
        double gap = seen[i].at - seen[i - 1].at;
        // The pause while the cable is out, counted from the last message that may
        // still have been on its way when it was pulled.
        if (seen[i - 1].at < downAt + 0.3 && seen[i].at > upAt)
            continue;
        if (seen[i].at == hdcpBeat)
            continue;
        EXPECT_GT(gap, 0.9) << "message " << i;
        EXPECT_LT(gap, 2.7) << "message " << i;
    }

    std::string watchdog = box_.Read("/dev/watchdog");
    EXPECT_EQ(watchdog.rfind("disabled timeout=6 feeds=", 0), 0u) << watchdog;
    EXPECT_GE(atoi(watchdog.c_str() + watchdog.find("feeds=") + 6), 5) << watchdog;
}

TEST_F(LinkagentLan, InfraredCodesFromAPeerReachTheSerialPort)
{
    Start({"0", "0", "1", "1", "1"});
    // The relay binds once its thread runs; codes sent before are lost.
    sleep(1);
    const std::string box = lan_->Addr("box");
    const struct {
        const char *text;
        std::string to;
        std::vector<uint8_t> code;
    } cases[] = {
        {"A55A0102\n", box, {0xA5, 0x5A, 0x01, 0x02}},
        {"0A0D\n", box, {0x8A, 0x8D}},
        {"0000000A000000000000\n", box, {0, 0, 0, 0x8A, 0, 0, 0, 0, 0x02, 0}},
        {"A55A0102\n", lan_->Broadcast(), {}},
    };
    for (const auto &c : cases) {
        box_.Write("/ir-code", c.text);
        std::string target = "UDP4-SENDTO:" + c.to + ":4400";
        if (c.to == lan_->Broadcast())
            target = "UDP4-DATAGRAM:" + c.to + ":4400,broadcast";
        ASSERT_EQ(lan_->Run("rx", {"timeout", "5", "socat", "-u",
                                   "OPEN:" + box_.Path("/ir-code"), target}),
                  0)
            << c.text;
        EXPECT_EQ(Hex(pty_->Read(500)), Hex(c.code)) << c.text << " to " << c.to;
    }
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(box_.Read("/customer/debug_log_1.txt").find("kvm infrared pthread is run\n"),
              std::string::npos);
}

TEST_F(LinkagentLan, UsageWithTooFewArgumentsAndNoWatchdogOpened)
{
    Start({"1", "0", "1", "0"});
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(box_.Read("/dev/watchdog"), "") << "the watchdog was touched";
    EXPECT_NE(box_.Read("/customer/debug_log_1.txt").find(" [0/1 heart flag] [0/1 check mod] "
                                                          "[0/1 infread] [0/1 infread deb] "
                                                          "[s-boot num]\n"),
              std::string::npos);
}

} // namespace
