// The senders' sink on a private loopback: packets wait for the send lock, and two
// streams sending at once through one lock lose nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <pthread.h>
#include <thread>
#include <vector>

#include "jrtp_server.h"
#include "private_loopback.h"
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
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
};

TEST_F(RtpServerSinkTest, APacketWaitsForTheSendLock)
{
    UdpReceiver rx(45002);
    JRTPServer server;
    server.jrtp_init_server(2, 45000, kLoopbackOctets, 90000, 45002, 97, false, 1500);
    RtpServerSink sink(&server, &lock_);

    pthread_mutex_lock(&lock_);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const uint8_t nal[3] = {0x02, 0x01, 0xAB};
        sink.SendOne(nal, 3, 97, true, 3000);
        sent = true;
    });
    std::vector<uint8_t> d;
    EXPECT_FALSE(rx.Recv(&d, 200)) << "sent while another sender held the lock";
    EXPECT_FALSE(sent);
    pthread_mutex_unlock(&lock_);
    sender.join();
    ASSERT_TRUE(rx.Recv(&d, 2000));
    EXPECT_EQ(d.size(), 15u);
    EXPECT_EQ(d[1], 0x80 | 97);
}

TEST_F(RtpServerSinkTest, PictureAndSoundSentAtOnceLoseNothing)
{
    UdpReceiver video_rx(45012), audio_rx(45016);
    JRTPServer video, audio;
    video.jrtp_init_server(2, 45010, kLoopbackOctets, 90000, 45012, 97, false, 1500);
    audio.jrtp_init_server(2, 45014, kLoopbackOctets, 48000, 45016, 96, false, 1440);

    constexpr int kFrames = 60, kBlocks = 60;
    std::thread picture([&] {
        RtpServerSink sink(&video, &lock_);
        uint64_t last = 1000000;
        for (int f = 0; f < kFrames; ++f) {
            // Parameter sets, then a slice of three fragmentation units.
            std::vector<uint8_t> frame = {0, 0, 0, 1, 0x40, 0x01, 1, 2, 3, 0, 0, 0, 1, 0x26, 0x01};
            frame.resize(frame.size() + 4000, uint8_t(f));
            rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true,
                                 1000000 + 33333u * (f + 1), &last, 97);
        }
    });
    std::thread sound([&] {
        RtpServerSink sink(&audio, &lock_);
        std::vector<uint8_t> block(4096, 0x55);
        uint64_t last = 0;
        bool started = false;
        for (int b = 0; b < kBlocks; ++b)
            rtp_send_audio_block(&sink, block.data(), 4096, 2000000 + 21333u * b, &last, 48000,
                                 &started);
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
    EXPECT_EQ(count(video_rx, &video_marked), kFrames * 4);
    EXPECT_EQ(video_marked, kFrames);
    EXPECT_EQ(count(audio_rx, &audio_marked), kBlocks * 3);
    EXPECT_EQ(audio_marked, 1);
}

}  // namespace
