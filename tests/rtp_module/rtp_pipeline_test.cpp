// The Rtp module in a pipeline: records pushed by the upstream modules come out
// as RTP on the broadcast address; players talk RTSP to port 6554 and are listed
// in the client table.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "own_namespace.h"
#include "rtp_entry.h"
#include "rtp_pipeline.h"
#include "rtp_records.h"
#include "rtsp_client.h"
#include "segments.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const uint16_t kClientVideo = 6254;
const uint16_t kClientAudio = 6258;

// A frame of one H.265 slice NAL unit of len bytes after its start code.
VideoRecord Frame(uint8_t seed, size_t len, uint64_t pts)
{
    Bytes pack = {0, 0, 0, 1, 0x26, 0x01};
    for (size_t i = 2; i < len; ++i)
        pack.push_back(uint8_t(seed + i));
    return VideoRecord(13, {pack}, {true}, pts);
}

AudioRecord Pcm(size_t len, uint64_t pts)
{
    Bytes samples(len);
    for (size_t i = 0; i < len; ++i)
        samples[i] = uint8_t(i * 7);
    return AudioRecord(0, samples, pts);
}

// In namespaces of the test's own: eth0, loopback, the client table.
template <typename Body>
void InBox(Body body)
{
    InOwnNamespaces(CLONE_NEWNET | CLONE_NEWIPC, [&] {
        ASSERT_TRUE(MakeEth0());
        body();
    });
}

TEST(RtpPipelineTest, FramesAndSoundGoToTheBroadcastAddressFromStart)
{
    InBox([] {
        BroadcastCatcher video(kClientVideo);
        BroadcastCatcher audio(kClientAudio);
        ASSERT_TRUE(video.ok() && audio.ok());
        RtpPipeline pipe(0, 0);
        // The kernel keeps 15 characters of a thread name.
        for (const char *name : {"RtpSessionAccep", "RtpSendMedia", "RtpSendMediaAud"})
            EXPECT_TRUE(Eventually([&] { return HasThread(name); })) << name;

        VideoRecord first = Frame(1, 40, 1000000);
        VideoRecord second = Frame(2, 3000, 1033333);
        pipe.Encoder()->Push(first.record);
        RtpPacket a = ParseRtp(video.Next(2000));
        EXPECT_EQ(a.payloadType, 97);
        EXPECT_TRUE(a.marker);
        // The end tag does not go out.
        EXPECT_EQ(a.payload, Bytes(first.bytes[0].begin() + 4, first.bytes[0].end()));

        pipe.Encoder()->Push(second.record);
        // 2998 payload bytes after the 2-byte header: two fragments of 1441 and 116.
        RtpPacket f1 = ParseRtp(video.Next(2000));
        RtpPacket f2 = ParseRtp(video.Next(2000));
        RtpPacket f3 = ParseRtp(video.Next(2000));
        EXPECT_EQ(f1.payload.size(), 1444u);
        EXPECT_EQ(f1.payload[2], 0x80 | 19);
        EXPECT_FALSE(f1.marker);
        EXPECT_EQ(f3.payload.size(), 3u + 2998 - 2 * 1441);
        EXPECT_EQ(f3.payload[2], 0x40 | 19);
        EXPECT_TRUE(f3.marker);
        // A frame's last packet carries the increment since the frame before; the
        // session applies it from the next packet on.
        EXPECT_EQ(f1.timestamp, f2.timestamp);
        EXPECT_EQ(f1.timestamp, f3.timestamp);
        VideoRecord third = Frame(3, 40, 1066666);
        pipe.Encoder()->Push(third.record);
        // 33333 us at 90000 Hz.
        EXPECT_EQ(ParseRtp(video.Next(2000)).timestamp - f3.timestamp, 2999u);

        AudioRecord s1 = Pcm(4096, 2000000);
        AudioRecord s2 = Pcm(4096, 2021334);
        AudioRecord s3 = Pcm(4096, 2042667);
        pipe.Audio()->Push(s1.record);
        pipe.Audio()->Push(s2.record);
        pipe.Audio()->Push(s3.record);
        std::vector<RtpPacket> sound;
        for (int i = 0; i < 9; ++i)
            sound.push_back(ParseRtp(audio.Next(2000)));
        const size_t sizes[] = {1444, 1444, 1208, 1444, 1444, 1208, 1444, 1444, 1208};
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(sound[i].payloadType, 96) << i;
            EXPECT_EQ(sound[i].payload.size(), sizes[i]) << i;
            EXPECT_EQ(sound[i].marker, i == 0) << i;
        }
        // Samples in network order.
        EXPECT_EQ(sound[0].payload[0], s1.bytes[1]);
        EXPECT_EQ(sound[0].payload[1], s1.bytes[0]);
        // 21334 us and then 21333 us at 48000 Hz: each block starts 1024 samples
        // after the one before, each packet 361 after the packet before it.
        EXPECT_EQ(sound[6].timestamp - sound[3].timestamp, 1024u);
        EXPECT_EQ(sound[4].timestamp - sound[3].timestamp, 361u);
        EXPECT_EQ(sound[8].timestamp - sound[7].timestamp, 361u);
    });
}

// The interleaved RTP packets in what came on a standard player's connection.
std::vector<RtpPacket> Interleaved(const std::string &bytes)
{
    std::vector<RtpPacket> packets;
    for (size_t at = bytes.find('$'); at != std::string::npos && at + 4 <= bytes.size();) {
        const size_t len = size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        if (at + 4 + len > bytes.size())
            break;
        if (bytes[at + 1] == 0)
            packets.push_back(ParseRtp(Bytes(bytes.begin() + long(at + 4),
                                             bytes.begin() + long(at + 4 + len))));
        at += 4 + len;
    }
    return packets;
}

TEST(RtpPipelineTest, AStandardPlayersSessionStartsAtAKeyPictureBesideTheBroadcast)
{
    InBox([] {
        BroadcastCatcher video(kClientVideo);
        ASSERT_TRUE(video.ok());
        RtpPipeline pipe(0, 0);
        RtspClient player("10.9.8.20", 0, 554);
        ASSERT_TRUE(player.ok());
        const std::string url = std::string("rtsp://") + kBoxAddr + "/main_stream";
        const std::string setup =
            player.Ask("SETUP " + url + "/track2 RTSP/1.0\r\nCSeq: 2\r\n"
                       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
        ASSERT_EQ(setup.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << setup;
        const size_t at = setup.find("Session: ");
        const std::string session = setup.substr(at + 9, 8);
        const std::string play = player.Ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " +
                                            session + "\r\n\r\n");
        ASSERT_NE(play.find("RTP-Info: url=rtsp://"), std::string::npos) << play;
        const unsigned seq = unsigned(atoi(play.c_str() + play.find(";seq=") + 5));
        const unsigned rtptime = unsigned(strtoul(play.c_str() + play.find(";rtptime=") + 9, nullptr, 10));

        // A picture that needs the ones before it, then a key picture with its
        // parameter sets, then the next picture.
        VideoRecord before = Frame(1, 40, 1000000);
        VideoRecord key(13,
                        {{0, 0, 0, 1, 0x40, 0x01, 0x0C}, {0, 0, 0, 1, 0x42, 0x01, 0x01},
                         {0, 0, 0, 1, 0x44, 0x01, 0xC1}, {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x11}},
                        {false, false, false, true}, 1033333);
        VideoRecord after = Frame(3, 40, 1066666);
        for (VideoRecord *r : {&before, &key, &after}) {
            pipe.Encoder()->Push(r->record);
            ASSERT_TRUE(video.Next(2000).size() > 12) << "the broadcast goes on";
        }
        std::string got;
        std::vector<RtpPacket> packets;
        for (int i = 0; i < 20 && packets.size() < 5; ++i) {
            got += player.Receive(200);
            packets = Interleaved(got);
        }
        ASSERT_EQ(packets.size(), 5u) << "the key picture's four NAL units and the next picture";
        EXPECT_EQ(packets[0].payload[0], 0x40) << "the session begins with the parameter sets";
        EXPECT_EQ(packets[0].sequence, seq);
        EXPECT_EQ(packets[0].timestamp, rtptime);
        EXPECT_TRUE(packets[3].marker);
        EXPECT_EQ(packets[4].sequence, (seq + 4) & 0xFFFF);
        // Each picture stamped with its own time: 33333 us at 90000 Hz.
        EXPECT_EQ(packets[4].timestamp - packets[0].timestamp, 2999u);
        pipe.Finish();
    });
}

TEST(RtpPipelineTest, PlayersAreAnsweredAndListed)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);

        RtspClient a("10.9.8.7");
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(Eventually([&] { return table->count == 1; }));
        std::string options = a.Ask("OPTIONS rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\n"
                                    "CSeq: 2\r\n\r\n");
        EXPECT_EQ(options.rfind("RTSP/1.0 200 OK\r\nCSeq: 2\r\nDate:  ", 0), 0u) << options;
        EXPECT_NE(options.find("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n"),
                  std::string::npos);
        std::string setup = a.Ask("SETUP rtsp://10.9.8.7:6554/main_stream/track1 RTSP/1.0\r\n"
                                  "CSeq: 15\r\n\r\n");
        EXPECT_NE(setup.find("CSeq: 15\r\n"), std::string::npos);
        EXPECT_NE(setup.find("Transport: RTP/AVP;broadcast;destination=10.9.8.255;"
                             "source=10.9.8.7;port=6258-6259\r\n"),
                  std::string::npos)
            << setup;
        // Not a method this server knows: no answer, the connection stays.
        EXPECT_EQ(a.Ask("GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 3\r\n\r\n", 200), "");

        RtspClient b("127.0.0.2");
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(Eventually([&] { return table->count == 2; }));
        RtspClient c("127.0.0.3");
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(Eventually([&] { return table->count == 3; }));
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("10.9.8.7"), Address("127.0.0.2"),
                                                        Address("127.0.0.3")}));

        std::string bye = b.Ask("TEARDOWN rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\n"
                                "CSeq: 9\r\n\r\n");
        EXPECT_EQ(bye.rfind("RTSP/1.0 200 OK\r\nCSeq: 9\r\n", 0), 0u) << bye;
        ASSERT_TRUE(Eventually([&] { return table->count == 2; }));
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("10.9.8.7"), Address("127.0.0.3")}));
        // C is still served at its new place.
        EXPECT_NE(c.Ask("OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n").find("CSeq: 4\r\n"),
                  std::string::npos);

        // Without keep-alive too, a client that just leaves is gone from the table.
        a.Close();
        ASSERT_TRUE(Eventually([&] { return table->count == 1; }));
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.3")}));
        SegmentDetach(table);
    });
}

TEST(RtpPipelineTest, WithKeepAliveAClosedConnectionLeavesTheTable)
{
    InBox([] {
        RtpPipeline pipe(0, 1);
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        RtspClient a("127.0.0.1");
        RtspClient b("127.0.0.2");
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_TRUE(Eventually([&] { return table->count == 2; }));
        a.Close();
        ASSERT_TRUE(Eventually([&] { return table->count == 1; }));
        EXPECT_EQ(Listed(table), (std::vector<uint32_t>{Address("127.0.0.2")}));
        EXPECT_NE(b.Ask("OPTIONS * RTSP/1.0\r\nCSeq: 5\r\n\r\n").find("CSeq: 5\r\n"),
                  std::string::npos);
        SegmentDetach(table);
    });
}

// The connection count is kept in 8 bits: the box holds 255 players. The one after
// them is still served: the host holding the most gives up its longest idle place.
TEST(RtpPipelineTest, TheServerHolds255ConnectionsAndMakesRoomForTheNext)
{
    InBox([] {
        RtpPipeline pipe(0, 0);
        std::vector<std::unique_ptr<RtspClient>> players;
        for (int i = 0; i < 255; ++i) {
            players.push_back(std::make_unique<RtspClient>("127.0.0.1"));
            ASSERT_TRUE(players.back()->ok()) << i;
            // Each answered, so the first is the longest idle when the table is full.
            ASSERT_NE(players.back()->Ask("OPTIONS * RTSP/1.0\r\nCSeq: 6\r\n\r\n", 10000)
                          .find("CSeq: 6\r\n"),
                      std::string::npos)
                << i;
        }
        RtspClient extra("127.0.0.1");
        ASSERT_TRUE(extra.ok());
        EXPECT_NE(extra.Ask("OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n", 10000).find("CSeq: 7\r\n"),
                  std::string::npos);
        // The longest idle connection made the room; the last one before extra kept its place.
        pollfd closed{players.front()->fd(), POLLIN, 0};
        ASSERT_EQ(poll(&closed, 1, 10000), 1);
        char byte;
        EXPECT_LE(recv(players.front()->fd(), &byte, 1, MSG_DONTWAIT), 0);
        EXPECT_NE(players.back()->Ask("OPTIONS * RTSP/1.0\r\nCSeq: 8\r\n\r\n", 10000)
                      .find("CSeq: 8\r\n"),
                  std::string::npos);
    });
}

TEST(RtpPipelineTest, WithPlaySendTheFlowStartsAtPlayAfterTheStartWindow)
{
    InBox([] {
        BroadcastCatcher video(kClientVideo);
        ASSERT_TRUE(video.ok());
        RtpPipeline pipe(1, 0);
        VideoRecord early = Frame(1, 40, 1000000);
        pipe.Encoder()->Push(early.record);
        EXPECT_TRUE(video.Next(100).empty()) << "sent before PLAY";

        RtspClient a("127.0.0.1");
        ASSERT_TRUE(a.ok());
        std::string play = a.Ask("PLAY rtsp://10.9.8.7:6554/main_stream RTSP/1.0\r\nCSeq: 6\r\n\r\n");
        EXPECT_NE(play.find("RTP-Info: url=rtsp://192.168.101.110:6554/main_stream/track1"),
                  std::string::npos)
            << play;
        // The answer goes out before the flow starts.
        ASSERT_TRUE(Eventually([] { return RtpGlobal().play.playRefUs.load() != 0; }));
        // Inside the 480 ms window: dropped, but its time is where the count starts.
        VideoRecord inWindow = Frame(2, 40, 2000000);
        pipe.Encoder()->Push(inWindow.record);
        EXPECT_TRUE(video.Next(200).empty()) << "sent inside the start window";
        usleep(400 * 1000);
        VideoRecord after = Frame(3, 40, 2033333);
        pipe.Encoder()->Push(after.record);
        RtpPacket sent = ParseRtp(video.Next(2000));
        EXPECT_EQ(sent.payload, Bytes(after.bytes[0].begin() + 4, after.bytes[0].end()));
        VideoRecord next = Frame(4, 40, 2066666);
        pipe.Encoder()->Push(next.record);
        EXPECT_EQ(ParseRtp(video.Next(2000)).timestamp - sent.timestamp, 2999u);
    });
}

TEST(RtpPipelineTest, SaveVideoKeepsFrames600To1200OfPort0)
{
    InBox([] {
        RtpPipeline pipe(0, 0, 1);
        std::string expected;
        for (int i = 1; i <= 1203; ++i) {
            VideoRecord frame = Frame(uint8_t(i), 20, 1000000u + uint64_t(i) * 33333);
            pipe.Encoder()->Push(frame.record);
            if (i >= 600 && i <= 1200) {
                expected.append(frame.bytes[0].begin(), frame.bytes[0].end());
                expected.append(kRtpH265EndTag, kRtpH265EndTag + kRtpEndTagLen);
            }
        }
        pipe.Finish();
        std::ifstream in(pipe.Box().Path(RtpPipeline::kSavePath), std::ios::binary);
        std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected);
    });
}

}  // namespace
