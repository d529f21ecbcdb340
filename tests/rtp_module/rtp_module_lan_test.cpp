// The Rtp module in the box of a test LAN, streaming what its upstream modules
// hand it to the broadcast address, and real players on the LAN judging: GStreamer
// depayloads picture and sound, FFmpeg decodes them, curl talks RTSP.
#include "owned_dir.h"
#include <gtest/gtest.h>

#include <sched.h>

#include <memory>
#include <string>
#include <vector>

#include "../rtp/annex_b.h"
#include "in_netns.h"
#include "own_namespace.h"
#include "rtp_pipeline.h"
#include "rtp_records.h"
#include "segments.h"

namespace {

using kes::test::InNetns;
using kes::test::RunCommand;
using kes::test::TestLan;

const int kFrames = 30;  // compared; kTrail more follow them
const int kTrail = 8;
const int kBlocks = 47;  // 1 s of 48 kHz stereo in blocks of 1024 sample frames
const size_t kBlockBytes = 4096;

// A directory for the streams, removed with them also when a check fails.
class TempDir {
public:
    TempDir()
    {
        path = kes::test::MakeOwnedDir("rtp_module_lan_");
    }
    ~TempDir()
    {
        if (!path.empty())
            kes::test::RemoveOwnedDir(path);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path;
};

// Pushes the frames at 30 a second and the sound blocks at their own rate, each
// with the presentation time it would have from the encoder and the audio input.
void Play(RtpPipeline &pipe, std::vector<std::vector<uint8_t>> &frames,
          const std::vector<uint8_t> &pcm)
{
    const uint64_t start = 5000000;
    int f = 0, b = 0;
    const int pictures = int(frames.size());
    while (f < pictures || b < kBlocks) {
        uint64_t videoAt = start + uint64_t(f) * 33333;
        uint64_t audioAt = start + uint64_t(b) * 21333 + uint64_t(b / 3);
        if (f < pictures && (b >= kBlocks || videoAt <= audioAt)) {
            VideoRecord rec(13, {frames[size_t(f)]}, {true}, videoAt);
            pipe.Encoder()->Push(rec.record);
            ++f;
        } else {
            AudioRecord rec(0, {pcm.begin() + long(size_t(b) * kBlockBytes),
                                pcm.begin() + long(size_t(b + 1) * kBlockBytes)},
                            audioAt);
            pipe.Audio()->Push(rec.record);
            ++b;
        }
        usleep(10000);
    }
}

TEST(RtpModuleLan, PlayersOnTheLanGetPictureSoundAndAnswers)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    // The client table lives in an IPC namespace of the test's own.
    InOwnNamespaces(CLONE_NEWIPC, [] {
        TempDir temp;
        const std::string &dir = temp.path;
        ASSERT_FALSE(dir.empty());
        const std::string sent = dir + "/sent.hevc", got = dir + "/got.yuv",
                          wav = dir + "/got.wav", raw = dir + "/got.raw";
        ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=30", "-frames:v", std::to_string(kFrames + kTrail),
                              "-g", "15", "-pix_fmt", "yuv420p", "-c:v", "libx265",
                              "-x265-params", "log-level=error", "-f", "hevc", sent}),
                  0);
        std::vector<std::vector<uint8_t>> frames = AccessUnits(ReadFile(sent), true);
        ASSERT_EQ(frames.size(), size_t(kFrames + kTrail));
        std::vector<uint8_t> pcm(kBlocks * kBlockBytes);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = uint8_t((i * 31) ^ (i >> 9));

        TestLan lan({"box", "rx"});
        ASSERT_TRUE(lan.ok());
        ASSERT_EQ(lan.SetRate("box", kes::test::kBoxLineRate), 0);
        int video = StartGstReceiver(
            lan, "rx",
            "udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,"
            "encoding-name=H265,payload=97 ! rtph265depay ! h265parse ! avdec_h265 ! "
            "videoconvert ! video/x-raw,format=I420 ! filesink location=" + got,
            dir + "/video.log");
        int audio = StartGstReceiver(
            lan, "rx",
            "udpsrc port=6258 caps=application/x-rtp,media=audio,clock-rate=48000,"
            "encoding-name=L16,channels=2,payload=96 ! rtpL16depay ! audioconvert ! wavenc ! "
            "filesink location=" + wav,
            dir + "/audio.log");

        std::unique_ptr<RtpPipeline> pipe;
        {
            // The module's threads and sockets belong to the box.
            InNetns in(lan, "box");
            ASSERT_TRUE(in.ok());
            pipe = std::make_unique<RtpPipeline>(0, 0);
        }
        Play(*pipe, frames, pcm);

        const std::string url = "rtsp://" + lan.Addr("box") + ":6554/main_stream/";
        std::string options, describe;
        EXPECT_EQ(lan.Run("rx", {"curl", "-s", "-i", "--max-time", "5", "-X", "OPTIONS", url},
                          &options),
                  0);
        EXPECT_NE(options.find("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY"),
                  std::string::npos)
            << options;
        // FFmpeg's RTSP client asks OPTIONS, DESCRIBE and SETUP and reports the
        // description and the streams it found in it.
        const std::string report = dir + "/ffprobe.log";
        lan.Run("rx", {"env", "FFREPORT=file=" + report + ":level=48", "timeout", "-s", "INT", "6",
                       "ffprobe", "-v", "quiet", "-timeout", "3000000", url});
        std::vector<uint8_t> log = ReadFile(report);
        describe.assign(log.begin(), log.end());
        EXPECT_NE(describe.find("m=video 6254 RTP/AVP 97\r\nc=IN IP4 " + lan.Broadcast()),
                  std::string::npos)
            << describe;
        EXPECT_NE(describe.find("a=rtpmap:96 L16/48000/2"), std::string::npos);
        // It understood the description: both streams and the parameter sets.
        EXPECT_NE(describe.find("audio codec set to: pcm_s16be"), std::string::npos);
        EXPECT_NE(describe.find("video codec set to: hevc"), std::string::npos);
        EXPECT_NE(describe.find("Decoding SPS"), std::string::npos);

        // Both players closed their connections: neither is listed any more.
        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(Eventually([&] { return table->count == 0; })) << int(table->count);
        SegmentDetach(table);

        pipe.reset();
        StopGstReceiver(video, got, off_t(kFrames) * 320 * 240 * 3 / 2);
        StopGstReceiver(audio);

        std::vector<std::string> want = FrameHashes(sent), have = RawFrameHashes(got, "320x240");
        EXPECT_EQ(want.size(), size_t(kFrames + kTrail));
        ExpectFirstPicturesDecoded(have, want, kFrames);
        ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", wav, "-f", "s16le", raw}), 0);
        EXPECT_TRUE(ReadFile(raw) == pcm) << "the sound received differs from that pushed";
    });
}

}  // namespace
