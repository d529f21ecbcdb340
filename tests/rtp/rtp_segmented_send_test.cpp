// Datagrams sent in segmented runs reach a receiver on a private loopback as the
// very datagrams given, in order, whatever the mix of sizes, with segmented
// sends tried or not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "private_loopback.h"
#include "rtp_segmented_send.h"
#include "udp_receiver.h"

using namespace kes::rtp;

namespace {

// The test both listens on this port and sends to it, so one constant keeps the two ends matched.
constexpr uint16_t kDest = 42100;

// Datagram i: a 12-byte head and a payload of sizes[i] bytes, both marked with i.
struct Datagrams {
    // msgs points into iov, and iov into heads and payloads. Each vector therefore gets its full
    // size here, and none may grow once the pointers are taken. A copied object would still point
    // into the original's buffers.
    explicit Datagrams(const std::vector<size_t> &sizes)
        : heads(sizes.size() * 12), payloads(sizes.size()), iov(2 * sizes.size()),
          msgs(sizes.size())
    {
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Datagram 1's head holds 1 to 12 and datagram 2's holds 2 to 13, so a swapped or
            // shifted head shows up in the comparison.
            for (size_t k = 0; k < 12; ++k)
                heads[12 * i + k] = uint8_t(i + k);
            payloads[i].assign(sizes[i], uint8_t(0xA5 ^ i));
            iov[2 * i] = {&heads[12 * i], 12};
            iov[2 * i + 1] = {payloads[i].data(), payloads[i].size()};
            // No address is set here, because the destination goes to SendDatagrams as an argument
            // of its own.
            msgs[i].msg_hdr = msghdr{};
            msgs[i].msg_hdr.msg_iov = &iov[2 * i];
            msgs[i].msg_hdr.msg_iovlen = 2;
        }
    }
    // Joins head and payload, which leave as two pieces but must arrive as one datagram of 12 +
    // sizes[i] bytes.
    std::vector<uint8_t> Expected(size_t i) const
    {
        std::vector<uint8_t> d(heads.begin() + long(12 * i), heads.begin() + long(12 * i + 12));
        d.insert(d.end(), payloads[i].begin(), payloads[i].end());
        return d;
    }
    std::vector<uint8_t> heads;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<iovec> iov;
    std::vector<mmsghdr> msgs;
};

// head, then count datagrams of size, then tail.
std::vector<size_t> Repeat(std::vector<size_t> head, size_t size, size_t count,
                           const std::vector<size_t> &tail = {})
{
    head.insert(head.end(), count, size);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(RtpSegmentedSend, EveryDatagramArrivesWholeAndInOrder)
{
    REQUIRE_PRIVATE_LOOPBACK();
    // The sizes exclude the head: 150 datagrams of 1456 bytes make 218400 bytes, and 20 of 8012
    // make 160240, both more than one UDP send can carry.
    const struct {
        const char *name;
        std::vector<size_t> sizes;
    } cases[] = {
        {"one", {1444}},
        {"a picture's fragments and its short last", Repeat({}, 1444, 20, {611})},
        {"runs cut by a shorter one", {1444, 1444, 700, 1444, 1444, 1444, 300, 300}},
        {"a longer one starts a new run", {500, 500, 1444, 1444, 100}},
        {"all sizes differ", {10, 20, 30, 40, 50}},
        {"more than one send's segments", Repeat({}, 1444, 150)},
        {"more than one send's bytes", Repeat({}, 8000, 20)},
        {"sound blocks and the parameter sets", Repeat({23, 45, 8}, 1444, 3)},
    };
    for (const auto &c : cases) {
        const std::vector<size_t> &sizes = c.sizes;
        for (bool segmented : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (segmented ? ", segmented" : ", one by one"));
            UdpReceiver rx(kDest);
            ASSERT_TRUE(rx.ok());
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ASSERT_GE(fd, 0);
            int big = 4 << 20;
            // The socket does not block, so a full send buffer would fail a send instead of
            // delaying it. 4 MiB leaves ample room for the largest case.
            setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof(big));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(kDest);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            Datagrams d(sizes);
            std::atomic<bool> segmenting{segmented};
            SendDatagrams(fd, d.msgs.data(), unsigned(sizes.size()), to, segmenting);
            // The flag is shared with SendDatagrams, so this catches a fall back to single sends,
            // which the arriving datagrams alone would not reveal.
            EXPECT_EQ(segmenting.load(), segmented) << "loopback takes segmented sends";
            std::vector<uint8_t> got;
            for (size_t i = 0; i < sizes.size(); ++i) {
                ASSERT_TRUE(rx.Recv(&got, 2000)) << "datagram " << i << " of " << sizes.size();
                // The comparison covers length too, so a run that arrived unsplit would fail at
                // its first datagram.
                ASSERT_EQ(got, d.Expected(i)) << "datagram " << i;
            }
            EXPECT_FALSE(rx.Recv(&got, 50)) << "no more than were given";
            close(fd);
        }
    }
}
