// JRTPServer on a private loopback: what it prints, what it sends, and that every
// library failure ends the process with the library's text.
#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "jrtp_server.h"
#include "private_loopback.h"
#include "rtcp_parse.h"
#include "rtp_errors.h"
#include "udp_receiver.h"

using namespace kes::rtp;

namespace {

// The local port must be even, which the odd port case breaks with kLocal + 1, 43001. RTCP goes to
// the port above kDest, 44001.
constexpr uint16_t kLocal = 43000;
constexpr uint16_t kDest = 44000;
const uint8_t kLoopbackOctets[4] = {127, 0, 0, 1};

// The status is the child's exit code, -1 if it did not exit normally, or -2 if no pipe could be
// made.
struct ChildResult {
    int status;
    std::string out;
};

// Runs body in a child process and collects its standard output and exit status.
template <typename Body>
ChildResult InChild(Body body)
{
    // Text still buffered here would be copied into the child by fork and turn up in the collected
    // output.
    fflush(stdout);
    int p[2];
    if (pipe(p) != 0)
        return {-2, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], STDOUT_FILENO);
        close(p[0]);
        // A body that ends the process never returns here, so its own exit code is reported. One
        // that returns is flushed by hand, because _exit does not flush stdio.
        body();
        fflush(stdout);
        _exit(0);
    }
    // While the parent held this end open, the read loop would never see the end of the output.
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    // Reading comes before waitpid, as a child that filled the pipe would block and never exit.
    while ((got = read(p[0], buf, sizeof(buf))) > 0)
        out.append(buf, size_t(got));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS gives the low eight bits, so an exit code of -1 arrives as 255 and stays apart
    // from the -1 used here.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class JrtpServerTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. Children forked by InChild inherit the
    // namespace.
    void SetUp() override { REQUIRE_PRIVATE_LOOPBACK(); }
};

TEST_F(JrtpServerTest, WithoutSessionThereIsNoSsrcAndNoSocket)
{
    // The inner block destroys s before the capture is read, since the destructor's line is
    // expected too.
    testing::internal::CaptureStdout();
    {
        JRTPServer s;
        EXPECT_EQ(s.JrtpGetLocalSSRC(), -1);
        EXPECT_EQ(s.JrtpGetRtpSocket(), -1);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("file\\(.*jrtp_server\\.cpp\\),func\\(JRTPServer\\),"
                                                 "line\\[[0-9]+\\]\n"
                                                 "file\\(.*jrtp_server\\.cpp\\),func\\(~JRTPServer\\),"
                                                 "line\\[[0-9]+\\]\n")))
        << out;
}

TEST_F(JrtpServerTest, InitSendAndByeOnTheWire)
{
    // Both receivers are bound before the session starts, so nothing it sends is missed.
    UdpReceiver rtp(kDest), rtcp(kDest + 1);
    ASSERT_TRUE(rtp.ok() && rtcp.ok());
    auto s = std::make_unique<JRTPServer>();
    // Capturing starts after construction, which keeps the constructor's line out of the text
    // matched below.
    testing::internal::CaptureStdout();
    ASSERT_EQ(s->jrtp_init_server(2, kLocal, kLoopbackOctets, 90000, kDest, 97, false, 1500), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string f = "file\\(.*jrtp_server\\.cpp\\),func\\(jrtp_init_server\\),line\\[[0-9]+\\]";
    // regex_match must cover the whole output, so an extra, missing or reordered line fails. Only
    // paths, line numbers and socket numbers may vary.
    EXPECT_TRUE(std::regex_match(
        out, std::regex(f + ",init timestamp=90000\\.000000,\n" + f +
                        ",src port=43000,net_type=2\n"
                        "RTPUDPv4Transmitter,func\\(Create\\),line\\[[0-9]+\\],rtpsock=[0-9]+,"
                        "rtcpsock=[0-9]+\n"
                        "file\\(.*rtp_udpv4_transmitter\\.cpp\\),func\\(Create\\),line\\[[0-9]+\\],"
                        "socket type=2,so set SO_BROADCAST\n" +
                        f + ",timestampinc=1500,dest_ip=127\\.0\\.0\\.1,dest_port=44000\n")))
        << out;
    // In 64 bits an SSRC with its top bit set stays positive and can't be confused with -1.
    int64_t ssrc = s->JrtpGetLocalSSRC();
    EXPECT_GE(ssrc, 0);
    EXPECT_GE(s->JrtpGetRtpSocket(), 0);

    const char payload[] = "0123456789";
    ASSERT_EQ(s->JrtpSendPacket(payload, 10, 96, true, 3000), 0);
    std::vector<uint8_t> d;
    ASSERT_TRUE(rtp.Recv(&d, 2000));
    // 12 bytes of fixed RTP header plus 10 of payload; the literal's closing null is not sent.
    ASSERT_EQ(d.size(), 22u);
    // The marker is the top bit, so the byte is 128 + 96 = 224. The type is the one given to this
    // send, not the 97 given at init.
    EXPECT_EQ(d[1], 0x80 | 96);
    EXPECT_EQ(Be32(&d[8]), uint32_t(ssrc));
    EXPECT_EQ(memcmp(&d[12], payload, 10), 0);

    // The destructor says BYE, without a reason.
    s.reset();
    bool bye = false;
    // Other RTCP packets may come before the BYE, so reading goes on until it is found or Recv
    // fails.
    while (!bye && rtcp.Recv(&d, 2000)) {
        ParsedRtcp r = ParseRtcp(d);
        ASSERT_TRUE(r.ok);
        // ParseRtcp sets ok only when at least one type was read, so back() is valid here.
        if (r.types.back() == 203) {
            bye = true;
            EXPECT_EQ(r.bye_ssrc, uint32_t(ssrc));
            EXPECT_FALSE(r.bye_has_reason);
        }
    }
    EXPECT_TRUE(bye);
}

// The body is a plain function pointer, so the lambdas can't capture. The last line is compared
// with the end of the output; left empty, it means that nothing may be printed.
struct FailCase {
    const char *name;
    void (*body)();
    int status;
    std::string last_line;
};

void Init(uint16_t local, double clock, uint16_t dest)
{
    JRTPServer s;
    s.jrtp_init_server(2, local, kLoopbackOctets, clock, dest, 97, false, 1500);
}

TEST_F(JrtpServerTest, LibraryFailuresEndTheProcessWithTheirText)
{
    // Each row gets its own child, because a failure ends the process that meets it.
    const FailCase cases[] = {
        {"negative status", [] { JrtpCheckError(RTP_ERR_BAD_PAYLOAD_TYPE); }, 255,
         "ERROR: The payload type must lie between 0 and 127\n"},
        {"zero and positive pass",
         [] {
             JrtpCheckError(0);
             JrtpCheckError(3);
         },
         0, ""},
        {"odd local port", [] { Init(kLocal + 1, 90000, kDest); }, 255,
         "ERROR: The RTP port base must be an even number above zero\n"},
        {"no clock rate", [] { Init(kLocal, 0, kDest); }, 255,
         "ERROR: The session's own timestamp unit must be a positive number\n"},
        {"no room for RTCP", [] { Init(kLocal, 90000, 65535); }, 255,
         "ERROR: The destination port must leave room for the RTCP port above it\n"},
        {"send without session",
         [] {
             JRTPServer s;
             s.JrtpSendPacket("x", 1, 96, false, 0);
         },
         255, "ERROR: The session has not been created\n"},
        {"send too much",
         [] {
             JRTPServer s;
             s.jrtp_init_server(2, kLocal, kLoopbackOctets, 90000, kDest, 97, false, 1500);
             // That is 60117 bytes, which with the 12-byte header make 60129, one more than 60128.
             std::vector<uint8_t> big(60128 - 12 + 1);
             s.JrtpSendPacket(big.data(), uint32_t(big.size()), 96, false, 0);
         },
         255, "ERROR: The packet would be larger than the maximum packet size\n"},
    };
    for (const FailCase &c : cases) {
        ChildResult r = InChild(c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.last_line.empty()) {
            EXPECT_EQ(r.out, "") << c.name;
            continue;
        }
        // With shorter output the subtraction below would wrap round and substr would throw.
        ASSERT_GE(r.out.size(), c.last_line.size()) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line) << c.name;
    }
}

}  // namespace
