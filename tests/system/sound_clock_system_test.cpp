// The sound RTP clock of the whole box (under the box simulator, in a test LAN) as
// a receiver on the LAN reads it: over a minute of capture the timestamps advance
// by the samples sent, so the sound keeps in step with the picture.
#include "box_on_lan.h"
#include "in_netns.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

using kes::test::InNetns;
using kes::test::TestLan;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t Be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One block of sound as it arrives: the packets of a block share a timestamp.
struct Block {
    uint32_t timestamp;
    uint64_t samples;   // stereo 16-bit sample frames
};

TEST(SoundClock, TicksOverAMinuteEqualTheSamplesSent)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    TestLan lan({"box", "rx"});
    ASSERT_TRUE(lan.ok());
    int fd = -1;
    {
        InNetns in(lan, "rx");
        ASSERT_TRUE(in.ok());
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ASSERT_GE(fd, 0);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(6258);   // the box's sound, to the broadcast address
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&port), sizeof(port)), 0);

    BoxOnLan box(lan, 240);
    ASSERT_TRUE(box.ok());

    std::vector<Block> blocks;
    std::vector<uint8_t> packet(65536);
    Clock::time_point first{};
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(150);
    uint32_t ssrc = 0;
    int sessions = 0;
    int measured = -1;  // the mediacast whose minute is measured
    while (Clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) {
            if (!blocks.empty())
                break;
            continue;
        }
        const ssize_t n = recv(fd, packet.data(), packet.size(), 0);
        if (n < 12)
            continue;
        const uint32_t ts = Be32(&packet[4]), source = Be32(&packet[8]);
        // A new session (mediacast started again) starts the minute again.
        if (blocks.empty() || source != ssrc) {
            blocks.clear();
            ssrc = source;
            ++sessions;
            first = Clock::now();
            measured = box.Mediacast();
        } else if (Clock::now() - first > std::chrono::seconds(60)) {
            break;
        }
        if (blocks.empty() || blocks.back().timestamp != ts)
            blocks.push_back({ts, 0});
        blocks.back().samples += uint64_t(n - 12) / 4;
    }
    close(fd);
    // The minute was sent by one mediacast, which still runs, in one boot.
    EXPECT_GT(measured, 0);
    EXPECT_EQ(box.Mediacast(), measured) << "mediacast is not the process that was measured";
    EXPECT_EQ(box.Reboots(), "");
    // A block's packets carry the ticks up to the block before it: from the
    // second block to the last, the timestamps advance by the samples of the
    // blocks in between.
    uint64_t samples = 0;
    for (size_t k = 1; k + 1 < blocks.size(); ++k)
        samples += blocks[k].samples;
    ASSERT_GT(samples, 50u * 48000) << "not a minute of sound at 48 kHz: " << blocks.size()
                                    << " blocks, " << sessions << " sessions";
    const uint32_t ticks = blocks.back().timestamp - blocks[1].timestamp;
    const double ppm = (double(ticks) - double(samples)) / double(samples) * 1e6;
    EXPECT_LE(std::fabs(ppm), 10.0) << ticks << " ticks for " << samples << " samples";
}

}  // namespace
