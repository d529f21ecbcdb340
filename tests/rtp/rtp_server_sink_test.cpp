// The senders' sink on a private loopback: its batches are the datagrams that
// sending packet by packet gives, they wait for the send lock, and two streams
// sending at once through one lock lose nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <pthread.h>
#include <thread>
#include <vector>

#include "jrtp_server.h"
#include "private_loopback.h"
#include "recording_sink.h"
#include "rtcp_parse.h"
#include "rtp_audio_block.h"
#include "rtp_server_sink.h"
#include "rtp_video_frame.h"
#include "udp_receiver.h"

namespace {

const uint8_t kLoopbackOctets[4] = {127, 0, 0, 1};

class RtpServerSinkTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_PRIVATE_LOOPBACK(); }
    // GoogleTest builds a new fixture for each test, so each one starts with an unlocked mutex.
    // Sinks are given its address and must not outlive the fixture.
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
};

TEST_F(RtpServerSinkTest, APacketWaitsForTheSendLock)
{
    UdpReceiver rx(45002);
    JRTPServer server;
    server.jrtp_init_server(2, 45000, kLoopbackOctets, 90000, 45002, 97, false, 1500);
    RtpServerSink sink(&server, &lock_);

    // Taken before the thread starts, so that the sender meets a held lock in every run.
    pthread_mutex_lock(&lock_);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const uint8_t nal[3] = {0x02, 0x01, 0xAB};
        sink.SendOne(nal, 3, 97, true, 3000);
        sink.Flush();
        sent = true;
    });
    std::vector<uint8_t> d;
    // 200 ms without a datagram show that the sender is stopped. The flag is still false because
    // the thread has not got past Flush.
    EXPECT_FALSE(rx.Recv(&d, 200)) << "sent while another sender held the lock";
    EXPECT_FALSE(sent);
    pthread_mutex_unlock(&lock_);
    sender.join();
    ASSERT_TRUE(rx.Recv(&d, 2000));
    // 12 header bytes and the 3 bytes of the NAL unit. The second header byte is the marker bit
    // over payload type 97, 0xE1.
    EXPECT_EQ(d.size(), 15u);
    EXPECT_EQ(d[1], 0x80 | 97);
}

// Frames of an H.265 stream: parameter sets, a slice too long for one batch of
// fragments, and small slices.
std::vector<std::vector<uint8_t>> TestFrames()
{
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 4; ++f) {
        std::vector<uint8_t> frame = {0, 0, 0, 1, 0x40, 0x01, 1, 2, 3, 0, 0, 0, 1, 0x26, 0x01};
        // Frame 1 gets the long slice; frames 0, 2 and 3 get 3000, 4400 and 5100 bytes.
        const size_t slice = f == 1 ? 120000 : 3000 + 700 * f;
        // Neighbouring bytes differ by 13, so two zeros never follow each other and the slice
        // cannot contain a start code.
        for (size_t i = 0; i < slice; ++i)
            frame.push_back(uint8_t(i * 13 + f));
        frame.insert(frame.end(), {0, 0, 0, 1, 0x02, 0x01, uint8_t(f), 0x55});
        frames.push_back(frame);
    }
    return frames;
}

// A received RTP packet with its fields in host order. The marker and the payload type stay
// together as the header's second byte, so one comparison covers both.
struct Datagram {
    uint8_t pt_mark;
    uint16_t seq;
    uint32_t ts;
    uint32_t ssrc;
    std::vector<uint8_t> payload;
};

Datagram Parse(const std::vector<uint8_t> &d)
{
    Datagram g{};
    EXPECT_GE(d.size(), 12u);
    g.pt_mark = d[1];
    g.seq = uint16_t(d[2] << 8 | d[3]);
    // Widened before the shift: a first byte of 0x80 or more would not fit a signed int once moved
    // up 24 bits.
    g.ts = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    g.ssrc = uint32_t(d[8]) << 24 | uint32_t(d[9]) << 16 | uint32_t(d[10]) << 8 | d[11];
    g.payload.assign(d.begin() + 12, d.end());
    return g;
}

TEST_F(RtpServerSinkTest, BatchesAreTheDatagramsOfSendingOneByOne)
{
    UdpReceiver rx(45022);
    JRTPServer server;
    server.jrtp_init_server(2, 45020, kLoopbackOctets, 90000, 45022, 97, false, 1500);

    // Packet by packet, as the sink once sent them, then through the sink.
    uint64_t last = 1000000;
    std::vector<std::vector<uint8_t>> frames = TestFrames();
    // The recorder only keeps the packets. Its list is what gets sent one by one, and its length
    // says how many datagrams each pass must give.
    RecordingSink recorded;
    for (size_t f = 0; f < frames.size(); ++f)
        rtp_send_video_frame(&recorded, frames[f].data(), uint32_t(frames[f].size()), true,
                             1000000 + 33333u * (f + 1), &last, 97);
    for (const SentPacket &p : recorded.packets)
        server.JrtpSendPacket(p.bytes.data(), uint32_t(p.bytes.size()), p.pt, p.mark, p.inc);
    // Both passes must start from the same time and the same frame bytes, or their timestamps and
    // payloads could not be compared.
    last = 1000000;
    frames = TestFrames();
    {
        RtpServerSink sink(&server, &lock_);
        for (size_t f = 0; f < frames.size(); ++f) {
            rtp_send_video_frame(&sink, frames[f].data(), uint32_t(frames[f].size()), true,
                                 1000000 + 33333u * (f + 1), &last, 97);
            sink.Flush();
        }
    }

    std::vector<Datagram> got;
    std::vector<uint8_t> d;
    // Half a second without a datagram ends the reading.
    while (rx.Recv(&d, 500))
        got.push_back(Parse(d));
    const size_t n = recorded.packets.size();
    ASSERT_GT(n, kes::rtp::RtpSession::kRtpMaxBatch) << "one frame must fill more than a batch";
    ASSERT_EQ(got.size(), 2 * n);
    for (size_t i = 0; i < n; ++i) {
        // The first n datagrams were sent singly and the next n came through the sink: with n =
        // 100, number 3 is compared with number 103.
        const Datagram &one = got[i], &batched = got[n + i];
        EXPECT_EQ(batched.payload, one.payload) << "packet " << i;
        EXPECT_EQ(batched.pt_mark, one.pt_mark) << "packet " << i;
        EXPECT_EQ(batched.ssrc, one.ssrc);
        // The second pass carries on where the first stopped, so each half is measured from its
        // own first packet. The 16-bit cast keeps the distance right over the wrap: from 65535 to
        // 1 is 2.
        EXPECT_EQ(uint16_t(batched.seq - got[n].seq), uint16_t(one.seq - got[0].seq)) << i;
        EXPECT_EQ(batched.ts - got[n].ts, one.ts - got[0].ts) << "packet " << i;
    }
    EXPECT_EQ(uint16_t(got[n].seq - got[n - 1].seq), 1) << "sequence numbers run on";
}

TEST_F(RtpServerSinkTest, PictureAndSoundSentAtOnceLoseNothing)
{
    UdpReceiver video_rx(45012), audio_rx(45016);
    JRTPServer video, audio;
    video.jrtp_init_server(2, 45010, kLoopbackOctets, 90000, 45012, 97, false, 1500);
    audio.jrtp_init_server(2, 45014, kLoopbackOctets, 48000, 45016, 96, false, 1440);

    constexpr int kFrames = 60, kBlocks = 60;
    std::thread picture([&] {
        // Each thread has its own server and its own sink; the mutex is what the two share.
        RtpServerSink sink(&video, &lock_);
        uint64_t last = 1000000;
        for (int f = 0; f < kFrames; ++f) {
            // Parameter sets, then a slice of three fragmentation units.
            std::vector<uint8_t> frame = {0, 0, 0, 1, 0x40, 0x01, 1, 2, 3, 0, 0, 0, 1, 0x26, 0x01};
            frame.resize(frame.size() + 4000, uint8_t(f));
            rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true,
                                 1000000 + 33333u * (f + 1), &last, 97);
            sink.Flush();
        }
    });
    std::thread sound([&] {
        RtpServerSink sink(&audio, &lock_);
        std::vector<uint8_t> block(4096, 0x55);
        // These three live outside the loop because they carry the stream's state from one block
        // to the next.
        uint64_t last = 0;
        uint32_t carry = 0;
        bool started = false;
        for (int b = 0; b < kBlocks; ++b) {
            rtp_send_audio_block(&sink, block.data(), 4096, 2000000 + 21333u * b, &last, &carry, 48000,
                                 &started);
            sink.Flush();
        }
    });
    picture.join();
    sound.join();

    auto count = [](UdpReceiver &rx, int *marked) {
        int n = 0;
        std::vector<uint8_t> d;
        while (rx.Recv(&d, 300)) {
            ++n;
            *marked += (d[1] & 0x80) != 0;
        }
        return n;
    };
    int video_marked = 0, audio_marked = 0;
    // One packet of parameter sets and three fragments a frame, 60 * 4 = 240, with the marker on
    // one packet of each frame.
    EXPECT_EQ(count(video_rx, &video_marked), kFrames * 4);
    EXPECT_EQ(video_marked, kFrames);
    // Three packets for each block of 4096 bytes, 60 * 3 = 180. The marker is expected once in the
    // whole stream, not once a block.
    EXPECT_EQ(count(audio_rx, &audio_marked), kBlocks * 3);
    EXPECT_EQ(audio_marked, 1);
}

}  // namespace
