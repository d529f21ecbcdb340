// The box broadcasting picture and sound on a test LAN, packetised by our code and
// sent through JRTPServer, and real receivers (GStreamer's depayloaders, FFmpeg)
// judging what arrives.
#include "owned_dir.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "annex_b.h"
#include "capture_fields.h"
#include "in_netns.h"
#include "jrtp_server.h"
#include "lan_capture.h"
#include "rtp_audio_block.h"
#include "rtp_fragment.h"
#include "rtp_server_sink.h"
#include "rtp_video_frame.h"
#include "run_command.h"
#include "test_lan.h"

using kes::test::InNetns;
using kes::test::LanCapture;
using kes::test::RunCommand;
using kes::test::Split;
using kes::test::TestLan;

namespace {

constexpr uint16_t kServerVideo = 6252, kClientVideo = 6254;
constexpr uint16_t kServerAudio = 6256, kClientAudio = 6258;
constexpr uint8_t kBroadcastMode = 2;

// The senders' sink, counting the packets it is handed; Flush at the end of a
// frame or block, as the senders do.
class CountingSink : public RtpPacketSink {
public:
    explicit CountingSink(JRTPServer &server) : sink_(&server, &sendLock_) {}
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t pt, bool mark,
                 uint32_t inc) override
    {
        sink_.SendOne(payload, len, pt, mark, inc);
        ++packets;
    }
    void Flush() { sink_.Flush(); }
    int packets = 0;

private:
    pthread_mutex_t sendLock_ = PTHREAD_MUTEX_INITIALIZER;
    RtpServerSink sink_;
};

// A picture sender's sink that also notes the type of every NAL unit it is
// handed (a fragmented one once, at its first fragment), frame by frame.
class NalTypeSink : public CountingSink {
public:
    NalTypeSink(JRTPServer &server, bool hevc) : CountingSink(server), hevc_(hevc) {}
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t pt, bool mark,
                 uint32_t inc) override
    {
        CountingSink::SendOne(payload, len, pt, mark, inc);
        // H.265: the type in the first byte, a fragment's in the third;
        // H.264: the type in the first byte, a fragment's in the second.
        const int type = hevc_ ? (payload[0] >> 1) & 0x3F : payload[0] & 0x1F;
        const uint8_t fu = payload[hevc_ ? 2 : 1];
        if (type != (hevc_ ? 49 : 28))
            frame_.push_back(type);
        else if (fu & 0x80)
            frame_.push_back(hevc_ ? fu & 0x3F : fu & 0x1F);
        if (mark) {
            frames.push_back(frame_);
            frame_.clear();
        }
    }
    std::vector<std::vector<int>> frames;   // the NAL unit types of every frame sent

private:
    bool hevc_;
    std::vector<int> frame_;
};

class RtpLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        dir_ = kes::test::MakeOwnedDir("rtp_lan_");
        ASSERT_FALSE(dir_.empty());
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box", "rx"});
        ASSERT_TRUE(lan_->ok());
        ASSERT_EQ(lan_->SetRate("box", kes::test::kBoxLineRate), 0);
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, lan_->Broadcast().c_str(), &a), 1);
        memcpy(bcast_, &a, 4);
    }
    void TearDown() override
    {
        lan_.reset();
        if (!dir_.empty())
            kes::test::RemoveOwnedDir(dir_);
    }

    // A session of the box; the calling thread stays where it was.
    std::unique_ptr<JRTPServer> BoxServer(uint8_t mode, uint16_t local, double clock,
                                          uint16_t dest, uint8_t pt, uint32_t inc)
    {
        InNetns in(*lan_, "box");
        EXPECT_TRUE(in.ok());
        auto s = std::make_unique<JRTPServer>();
        s->jrtp_init_server(mode, local, bcast_, clock, dest, pt, false, inc);
        return s;
    }

    int StartReceiver(const std::string &pipeline, uint16_t port)
    {
        return StartGstReceiver(*lan_, "rx", pipeline, dir_ + "/rx" + std::to_string(port) + ".log");
    }
    void StopReceiver(int pid, const std::string &file = "", off_t bytes = 0)
    {
        StopGstReceiver(pid, file, bytes);
    }

    std::string dir_;
    std::unique_ptr<TestLan> lan_;
    uint8_t bcast_[4] = {};
};

struct VideoCase;
void PrintTo(const VideoCase &c, std::ostream *os);

struct VideoCase {
    const char *name;
    std::vector<std::string> encoder;   // FFmpeg's encoder options and raw output format
    const char *format;
    bool hevc;
    const char *depay;
    std::vector<uint8_t> end_tag;   // what the encoder path appends to every frame
    int sei;                        // the SEI NAL unit type
    std::vector<int> key_picture;   // the NAL unit types of a key picture, SEI aside
};

void PrintTo(const VideoCase &c, std::ostream *os) { *os << c.name; }

class RtpLanVideo : public RtpLan, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(RtpLanVideo, AReceiverOnTheLanDecodesEveryFrame)
{
    const VideoCase &c = GetParam();
    const std::string sent = dir_ + "/sent.es", got = dir_ + "/got.yuv";
    // 640x360 key frames are several times the payload limit, so they go out as
    // fragmentation units; a key frame every 15 frames. 45 pictures are compared,
    // 5 more end the stream.
    const size_t compared = 45, pictures = 50;
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=640x360:rate=30", "-frames:v",
                                       std::to_string(pictures), "-g", "15", "-pix_fmt", "yuv420p"};
    encode.insert(encode.end(), c.encoder.begin(), c.encoder.end());
    encode.insert(encode.end(), {"-f", c.format, sent});
    ASSERT_EQ(RunCommand(encode), 0);
    std::vector<std::vector<uint8_t>> frames = AccessUnits(ReadFile(sent), c.hevc);
    ASSERT_EQ(frames.size(), pictures);
    size_t largest = 0;
    for (const auto &f : frames)
        largest = std::max(largest, f.size());
    EXPECT_GT(largest, 2 * kRtpMaxPayload) << "no frame needs fragmentation units";

    const std::string caps = std::string("caps=application/x-rtp,media=video,clock-rate=90000,"
                                         "encoding-name=") +
                             (c.hevc ? "H265,payload=97" : "H264,payload=96");
    // GStreamer's own receive pipeline, as a user types it, decoding into a file.
    int rx = StartReceiver("udpsrc port=6254 " + caps + " ! " + c.depay + " ! " +
                               (c.hevc ? "h265parse ! avdec_h265" : "h264parse ! avdec_h264") +
                               " ! videoconvert ! video/x-raw,format=I420 ! filesink location=" +
                               got,
                           kClientVideo);
    {
        auto server = BoxServer(kBroadcastMode, kServerVideo, 90000, kClientVideo, 97, 1500);
        NalTypeSink sink(*server, c.hevc);
        uint64_t last = 1000000, pts = 1000000;
        uint8_t pt = rtp_video_payload_type(c.hevc ? MI_STREAM_FORMAT_H265 : MI_STREAM_FORMAT_H264);
        for (auto &frame : frames) {
            frame.insert(frame.end(), c.end_tag.begin(), c.end_tag.end());
            pts += 33333;
            ASSERT_EQ(rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, pts,
                                           &last, pt),
                      0);
            sink.Flush();
            usleep(33333);
        }
        EXPECT_GT(sink.packets, 45);
        // A key picture goes out as its parameter sets and its slice, each a
        // NAL unit of its own (SEI aside), whatever start codes the encoder wrote.
        int keys = 0;
        for (const std::vector<int> &types : sink.frames) {
            std::vector<int> units;
            std::copy_if(types.begin(), types.end(), std::back_inserter(units),
                         [&](int t) { return t != c.sei; });
            if (units.empty() || units[0] != c.key_picture[0])
                continue;
            ++keys;
            EXPECT_EQ(units, c.key_picture);
        }
        EXPECT_EQ(keys, 4);   // pictures 0, 15, 30 and 45
    }
    StopReceiver(rx, got, off_t(compared) * 640 * 360 * 3 / 2);

    std::vector<std::string> want = FrameHashes(sent), have = RawFrameHashes(got, "640x360");
    EXPECT_EQ(want.size(), pictures);
    ExpectFirstPicturesDecoded(have, want, compared);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, RtpLanVideo,
    ::testing::Values(VideoCase{"H265",
                                // Closed GOPs, as the box's encoder makes them: every
                                // key picture an IDR picture.
                                {"-c:v", "libx265", "-x265-params", "log-level=error:open-gop=0"},
                                "hevc", true, "rtph265depay",
                                {0, 0, 0, 1, 0x3C, 0x00, 0x53, 0x53},
                                39,
                                {32, 33, 34, 20}},   // VPS, SPS, PPS, IDR
                      VideoCase{"H264", {"-c:v", "libx264"}, "h264", false, "rtph264depay",
                                {0, 0, 0, 1, 0x1E, 0x00, 0x53, 0x53},
                                6,
                                {7, 8, 5, 30}}),   // SPS, PPS, IDR, the end tag
    [](const ::testing::TestParamInfo<VideoCase> &info) { return std::string(info.param.name); });

TEST_F(RtpLan, AReceiverOnTheLanGetsEverySoundSample)
{
    // 2 s of 48 kHz stereo L16 in blocks of 1024 sample frames (4096 bytes).
    constexpr int kBlocks = 94, kBlockBytes = 4096;
    std::vector<uint8_t> pcm(size_t(kBlocks) * kBlockBytes);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t((i * 31) ^ (i >> 9));
    const std::string got = dir_ + "/got.wav";
    int rx = StartReceiver("udpsrc port=6258 caps=application/x-rtp,media=audio,clock-rate=48000,"
                           "encoding-name=L16,channels=2,payload=96 ! rtpL16depay ! audioconvert "
                           "! wavenc ! filesink location=" + got,
                           kClientAudio);
    {
        auto server = BoxServer(kBroadcastMode, kServerAudio, 48000, kClientAudio, 96,
                                48000 * 30000 / 1000000);
        CountingSink sink(*server);
        uint64_t last = 0, pts = 5000000;
        uint32_t carry = 0;
        bool started = false;
        for (int b = 0; b < kBlocks; ++b) {
            pts += b % 3 == 0 ? 21334 : 21333;
            rtp_send_audio_block(&sink, pcm.data() + size_t(b) * kBlockBytes, kBlockBytes, pts,
                                 &last, &carry, 48000, &started);
            sink.Flush();
            usleep(21333);
        }
        EXPECT_EQ(sink.packets, kBlocks * 3);
    }
    StopReceiver(rx);

    // Back to L16's own byte order, the samples must be exactly those sent.
    const std::string raw = dir_ + "/got.raw";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", got, "-f", "s16be", raw}), 0);
    std::vector<uint8_t> have = ReadFile(raw);
    EXPECT_EQ(have.size(), pcm.size());
    EXPECT_TRUE(have == pcm) << "the samples the receiver wrote differ from those sent";
    std::string probe;
    RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                "csv=p=0", got},
               &probe);
    EXPECT_EQ(probe, "48000,2\n");
}

TEST_F(RtpLan, BroadcastReachesTheLanOnlyInBroadcastMode)
{
    int fd = -1;
    {
        InNetns in(*lan_, "rx");
        ASSERT_TRUE(in.ok());
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kClientVideo);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    }
    auto count = [fd](int ms) {
        int n = 0;
        char buf[2048];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, ms) == 1 && recv(fd, buf, sizeof(buf), 0) > 0)
            ++n;
        return n;
    };
    for (uint8_t mode : {0, 1, 2}) {
        auto server = BoxServer(mode, kServerVideo, 90000, kClientVideo, 97, 1500);
        for (int i = 0; i < 20; ++i)
            server->JrtpSendPacket("frame", 5, 97, false, 0);
        EXPECT_EQ(count(300), mode == 2 ? 20 : 0) << "transport mode " << int(mode);
    }
    close(fd);
}

}  // namespace

namespace {

TEST_F(RtpLan, WiresharkReadsTheReportsAndTheBye)
{
    // tshark decodes everything that arrived on rx at the RTCP port.
    LanCapture tshark(*lan_, "rx", "udp dst port 6255");
    ASSERT_TRUE(tshark.Start()) << tshark.Log();
    int64_t ssrc = -1;
    {
        // A first report comes after 1 to 3 s (half the 5 s minimum, spread), the
        // next 2 to 6 s later; the session lives 6 s, then says BYE.
        auto server = BoxServer(kBroadcastMode, kServerVideo, 90000, kClientVideo, 97, 1500);
        ssrc = server->JrtpGetLocalSSRC();
        for (int i = 0; i < 75; ++i) {
            server->JrtpSendPacket("frame", 5, 97, i % 5 == 4, i % 5 == 4 ? 3000 : 0);
            usleep(80 * 1000);
        }
    }
    std::string capture;
    ASSERT_EQ(tshark.Finish({"-d", "udp.port==6255,rtcp", "-T", "fields", "-E", "separator=|",
                             "-e", "rtcp.pt", "-e", "rtcp.senderssrc", "-e",
                             "rtcp.sender.packetcount", "-e", "rtcp.sdes.text", "-e",
                             "_ws.malformed", "-e", "_ws.expert"},
                            &capture),
              0)
        << tshark.Log();

    char ssrc_hex[16];
    snprintf(ssrc_hex, sizeof(ssrc_hex), "0x%08x", unsigned(ssrc));
    int reports = 0, byes = 0;
    for (const std::string &line : Split(capture, '\n')) {
        std::vector<std::string> f = Split(line, '|');
        f.resize(6);
        EXPECT_EQ(f[4] + f[5], "") << "tshark found fault with: " << line;
        EXPECT_EQ(f[1], ssrc_hex) << line;
        EXPECT_FALSE(f[3].empty()) << "no CNAME: " << line;
        if (f[0] == "200,202")
            ++reports;
        else if (f[0] == "200,202,203" && f[2] == "75")
            ++byes;
        else
            ADD_FAILURE() << "unexpected packets: " << line;
    }
    EXPECT_GE(reports, 1) << capture;
    EXPECT_EQ(byes, 1) << capture;
}

}  // namespace
