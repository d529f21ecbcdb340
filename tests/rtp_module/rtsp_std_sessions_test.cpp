// The standard server's fan-out: what one interleaved session gets of the
// frames the broadcast sends, read back from the other end of its connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rtp_frame_tag.h"
#include "rtsp_std_sessions.h"

using kes::rtp::RtpOutgoing;

namespace {

// One packet as the player sees it: the channel comes from the interleaving prefix, the rest from
// the 12-byte RTP header and what follows it.
struct Packet {
    uint8_t channel;
    bool marker;
    uint8_t pt;
    uint16_t seq;
    uint32_t timestamp;
    uint32_t ssrc;
    std::vector<uint8_t> payload;
};

// Sets up connection 0 and session 0 directly in the state RtspStd() returns, as if SETUP and PLAY
// had been answered, so the tests need no server or handshake. The sender writes to fds_[0] and
// the test reads fds_[1].
class StdSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        stRtspStdState_t &s = RtspStd();
        // The state is shared between tests, so a fresh connection also clears the dropped flag,
        // reason and waiting output an earlier test left.
        s.conns[0] = stRtspStdConn_t{};
        s.conns[0].fd = fds_[0];
        stRtspStdSession_t &session = s.sessions[0];
        session = stRtspStdSession_t{};
        session.used = true;
        session.id = 0x11223344;
        session.conn = 0;
        for (int t = 0; t < kStdTracks; ++t) {
            stRtspStdTrack_t &track = session.track[t];
            track.setup = track.tcp = track.playing = true;
            track.channel = uint8_t(2 * t);
            track.ssrc = 0xA0 + uint32_t(t);
            track.clock = t == kStdVideo ? 90000 : 48000;
            track.seq = 65534;  // the first packet's, as PLAY's RTP-Info said
            track.timestamp = track.presented = 1000;
            // This count has to agree with the playing flags of the sessions' tracks, so both are
            // set here and cleared together in TearDown.
            s.playing[t] = 1;
        }
    }
    void TearDown() override
    {
        stRtspStdState_t &s = RtspStd();
        s.sessions[0] = stRtspStdSession_t{};
        s.conns[0] = stRtspStdConn_t{};
        s.conns[0].fd = -1;
        s.playing[0] = s.playing[1] = 0;
        close(fds_[0]);
        close(fds_[1]);
    }
    // Takes what is already in the socket and returns without waiting, so an empty result means
    // that nothing has been sent so far.
    std::vector<Packet> Received()
    {
        std::string in;
        char buf[65536];
        for (ssize_t n; (n = recv(fds_[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0;)
            in.append(buf, size_t(n));
        std::vector<Packet> out;
        for (size_t at = 0; at + 4 <= in.size();) {
            EXPECT_EQ(in[at], '$');
            // The length is big-endian and covers the RTP header: a three-byte payload gives 15,
            // and the next prefix starts 19 bytes on.
            const size_t len = size_t(uint8_t(in[at + 2])) << 8 | uint8_t(in[at + 3]);
            const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data() + at + 4);
            out.push_back({uint8_t(in[at + 1]), (p[1] & 0x80) != 0, uint8_t(p[1] & 0x7F),
                           uint16_t(p[2] << 8 | p[3]),
                           uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7],
                           uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11],
                           std::vector<uint8_t>(p + 12, p + len)});
            at += 4 + len;
        }
        return out;
    }
    int fds_[2];
};

const uint8_t kSlice[] = {0x26, 0x01, 0xAF};
const uint8_t kTag[] = {0x1E, 0x00, 0x53, 0x53};

// A picture of the broadcast: one slice, then the H.264 end tag carrying the
// marker and the step to the next picture, as the packetizer hands them over.
std::vector<RtpOutgoing> Picture(uint32_t step)
{
    // The slice has no marker and a step of 0. Since the tag is not sent on, the sender has to put
    // the marker on the slice itself.
    return {{kSlice, sizeof(kSlice), 96, false, 0}, {kTag, sizeof(kTag), 96, true, step}};
}

TEST_F(StdSessions, PicturesStartAtAKeyPictureWithoutTheEndTagEachStampedWithItsOwnTime)
{
    const std::vector<RtpOutgoing> picture = Picture(3000);
    // The refused picture must use up neither a sequence number nor time: the first packet sent
    // still has 65534 and 1000.
    RtspStdSendFrame(kStdVideo, picture.data(), picture.size(), false, 1000000);
    EXPECT_TRUE(Received().empty()) << "a session starts at a key picture";
    RtspStdSendFrame(kStdVideo, picture.data(), picture.size(), true, 1033333);
    const std::vector<RtpOutgoing> late = Picture(4500);  // a picture came late
    RtspStdSendFrame(kStdVideo, late.data(), late.size(), false, 1083333);
    const std::vector<RtpOutgoing> back = Picture(uint32_t(-9000));  // a change of source
    RtspStdSendFrame(kStdVideo, back.data(), back.size(), false, 1116666);
    const std::vector<Packet> got = Received();
    ASSERT_EQ(got.size(), 3u) << "one packet a picture: the end tag stays out";
    // The stamps follow the times passed in, at 90 ticks a millisecond: 50000 us after the key
    // picture gives 4500, and 33333 us more gives 3000. The step of -9000 must not turn the clock
    // back.
    const uint32_t stamps[] = {1000, 1000 + 4500, 1000 + 4500 + 3000};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].channel, 2);
        EXPECT_TRUE(got[i].marker) << "the picture's last NAL unit carries the marker";
        EXPECT_EQ(got[i].pt, 96);
        // The numbers wrap at 16 bits: 65534, 65535, 0.
        EXPECT_EQ(got[i].seq, uint16_t(65534 + i));
        EXPECT_EQ(got[i].timestamp, stamps[i]) << i;
        EXPECT_EQ(got[i].ssrc, 0xA1u);
        EXPECT_EQ(got[i].payload, std::vector<uint8_t>(kSlice, kSlice + sizeof(kSlice)));
    }
}

TEST_F(StdSessions, SoundPacketsEachCarryTheirFirstSamplesTime)
{
    // A stereo sample takes 4 bytes here, so 1444 bytes hold 361 samples and 1208 hold 302,
    // together 1024. The steps add up to 361 + 361 + 301 = 1023, one tick less than the samples
    // sent.
    std::vector<uint8_t> pcm(1444 * 2 + 1208);
    // A block of 1024 stereo samples whose presentation times step by 1023 ticks,
    // and a block a pause later.
    const std::vector<RtpOutgoing> block = {{pcm.data(), 1444, 96, false, 361},
                                            {pcm.data(), 1444, 96, false, 361},
                                            {pcm.data(), 1208, 96, false, 301}};
    RtspStdSendFrame(kStdAudio, block.data(), block.size(), true, 1000000);
    // A step of 24000 is half a second at 48000 Hz. It applies to the packet after this one, so
    // the pause shows between got[3] and got[4]. Unlike the pictures, the expected sound stamps
    // follow these steps and not the times passed in.
    const std::vector<RtpOutgoing> after = {{pcm.data(), 1444, 96, false, 24000}};
    RtspStdSendFrame(kStdAudio, after.data(), after.size(), true, 1521333);
    RtspStdSendFrame(kStdAudio, block.data(), 1, true, 1542666);
    const std::vector<Packet> got = Received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].channel, 0);
    EXPECT_EQ(got[1].timestamp - got[0].timestamp, 361u);
    EXPECT_EQ(got[2].timestamp - got[1].timestamp, 361u);
    // No packet overlaps the one before; the clock follows the presentation
    // times within a sixteenth of a packet.
    EXPECT_GE(got[3].timestamp - got[2].timestamp, 302u * 15 / 16);
    // In whole numbers the lower bound is 302 * 15 / 16 = 283, so the gap may be 283 to 302 ticks;
    // the step of 301 lies between.
    EXPECT_LE(got[3].timestamp - got[2].timestamp, 302u);
    // The pause is caught up at once.
    EXPECT_EQ(got[4].timestamp - got[3].timestamp, 24000u);
}

TEST_F(StdSessions, AConnectionThatDoesNotReadIsDroppedNotWaitedFor)
{
    std::vector<uint8_t> big(60000);
    const std::vector<RtpOutgoing> picture = {{big.data(), 1444, 97, true, 3000}};
    stRtspStdConn_t &c = RtspStd().conns[0];
    // Nobody reads fds_[1], so output first fills the socket and then waits in c.out. Each picture
    // takes 1460 bytes with its prefix and header, so limit / 1000 pictures offer nearly one and a
    // half times the limit, and the loop ends even if no drop comes.
    size_t sent = 0;
    for (; sent < kRtspStdOutputLimit / 1000 && !c.dropped; ++sent)
        RtspStdSendFrame(kStdVideo, picture.data(), picture.size(), true, 1000000 + sent * 33333);
    EXPECT_TRUE(c.dropped) << "still not dropped after " << sent << " pictures";
    EXPECT_LE(c.out.size(), kRtspStdOutputLimit);
    // The text is compared exactly, so rewording the reason in the sender means changing it here
    // too.
    EXPECT_STREQ(c.why, "output not taken: the player does not read");
}

}  // namespace
