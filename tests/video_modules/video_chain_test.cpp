// The video modules over the simulated SoC, driven as the application drives
// them: the bridge started by Begin, the chain VIF -> VPE -> VENC started and
// stopped by StartPipeline/StopPipeline with the HDMI source set by its control
// file, the encoded frames caught by a software receiver and judged by ffprobe.

#include "run_command.h"
#include "video_pipeline.h"

#include "sim/front/hdmi_source.h"
#include "snr.h"
#include "venc.h"
#include "vpe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace videotest {
namespace {

const MI_U16 SourceW = 320, SourceH = 240;
const size_t Frames = 30;
const int CatchTimeoutMs = 20000;

VideoKeys SmallChain(int encoderType, int width, int height)
{
    VideoKeys keys;
    keys.vpeOuts = {"VID_FMT = 11\nVID_W = " + std::to_string(width) +
                    "\nVID_H = " + std::to_string(height) + "\n"};
    keys.venc = "STREAM_W = " + std::to_string(width) + "\nSTREAM_H = " + std::to_string(height) +
                "\nBIT_RATE = 1\nEN_TYPE = " + std::to_string(encoderType) +
                "\nEN_FPS = 30\nGOP = 30\nRC_MOD = 1\nMULTI_SLICE = 0\nSLICE_ROW_CNT = 0\n";
    keys.vencIn = "BIND_TYPE = 16\nBIND_PARAM = " + std::to_string(height) + "\n";
    return keys;
}

// A key frame begins with the parameter sets: SPS (H.264) or VPS (H.265).
bool StartsWithParameterSets(const std::string &frame, uint32_t format)
{
    size_t at = frame.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ? 4 : 3;
    if (frame.size() <= at)
        return false;
    const unsigned char header = (unsigned char)frame[at];
    return format == MI_STREAM_FORMAT_H264 ? (header & 0x1F) == 7 : ((header >> 1) & 0x3F) == 32;
}

struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;
};

// What ffprobe reads in the elementary stream of the given format.
Probe ProbeStream(const std::string &path, uint32_t format)
{
    std::string out;
    const int rc = kes::test::RunCommand(
        {"ffprobe", "-v", "error", "-f", format == MI_STREAM_FORMAT_H264 ? "h264" : "hevc",
         "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1",
         path},
        &out);
    EXPECT_EQ(rc, 0) << "ffprobe " << path;
    Probe probe;
    char codec[32] = {};
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        sscanf(line.c_str(), "codec_name=%31s", codec);
        sscanf(line.c_str(), "width=%d", &probe.width);
        sscanf(line.c_str(), "height=%d", &probe.height);
        sscanf(line.c_str(), "nb_read_frames=%d", &probe.frames);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    probe.codec = codec;
    return probe;
}

class VideoChainTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterModuleClasses();
        Sys::SetModuleClass(42, &Sys::MakeModule<Catcher>);
    }
    void TearDown() override
    {
        if (pipeline_) {
            Sys::End(Excluded(chain_));
            pipeline_.reset();
        }
    }

    // Loads the pipeline, plugs the source in and starts everything but the
    // video chain, as the application does at start-up.
    void Begin(const VideoKeys &keys)
    {
        pipeline_.reset(new LoadedPipeline(VideoIni(keys).c_str()));
        misim::HdmiSourceState source;
        source.connected = true;
        source.width = SourceW;
        source.height = SourceH;
        source.fps = 30;
        const std::string path = misim::HdmiSourceControlPath();
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        std::ofstream(path) << misim::HdmiSourceFormat(source);
        chain_ = VideoChain();
        sink_ = LoadedPipeline::Find<Catcher>("SINK");
        ASSERT_NE(sink_, nullptr);
        Sys::Begin(Excluded(chain_));
    }

    // Catches frames from the next key frame on and writes Frames of them to a
    // file in the box root; the path.
    std::string CatchStream(uint32_t format, const char *name)
    {
        std::string stream;
        size_t written = 0;
        size_t seen = 0;
        while (written < Frames && sink_->WaitFor(seen + 1, CatchTimeoutMs)) {
            std::vector<Catcher::Caught> records = sink_->Records();
            for (; seen < records.size() && written < Frames; seen++) {
                const Catcher::Caught &frame = records[seen];
                EXPECT_EQ(frame.kind, 1u);
                EXPECT_EQ(frame.format, format);
                if (written == 0 && !StartsWithParameterSets(frame.bytes, format))
                    continue;
                stream += frame.bytes;
                written++;
            }
        }
        EXPECT_EQ(written, Frames);
        const std::string path = std::string(getenv("BOX_ROOT")) + "/" + name;
        std::ofstream(path, std::ios::binary) << stream;
        return path;
    }

    void ExpectStream(uint32_t format, const char *codec, int width, int height)
    {
        Probe probe = ProbeStream(CatchStream(format, codec), format);
        EXPECT_EQ(probe.codec, codec);
        EXPECT_EQ(probe.width, width);
        EXPECT_EQ(probe.height, height);
        EXPECT_EQ(probe.frames, (int)Frames);
    }

    std::unique_ptr<LoadedPipeline> pipeline_;
    std::vector<Sys *> chain_;
    Catcher *sink_ = nullptr;
};

struct CodecCase {
    int encoderType;
    const char *codec;
};

class VideoChainCodecTest : public VideoChainTest,
                            public testing::WithParamInterface<CodecCase> {};

TEST_P(VideoChainCodecTest, ScaledSourceIsEncodedAtThePortSize)
{
    const CodecCase &c = GetParam();
    Begin(SmallChain(c.encoderType, 256, 144));
    Sys::StartPipeline(&chain_);
    ExpectStream(c.encoderType, c.codec, 256, 144);
    Sys::StopPipeline(&chain_);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoChainCodecTest,
                         testing::Values(CodecCase{MI_STREAM_FORMAT_H264, "h264"},
                                         CodecCase{MI_STREAM_FORMAT_H265, "hevc"}),
                         [](const testing::TestParamInfo<CodecCase> &info) {
                             return std::string(info.param.codec);
                         });

// A resolution change as the application handles it: stop, resize processing
// port 0, the encoder and its ring height, start again.
TEST_F(VideoChainTest, RestartAfterResizeEncodesTheNewSize)
{
    Begin(SmallChain(MI_STREAM_FORMAT_H264, 256, 144));
    Sys::StartPipeline(&chain_);
    ASSERT_TRUE(sink_->WaitFor(3, CatchTimeoutMs));
    Sys::StopPipeline(&chain_);

    Vpe *vpe = LoadedPipeline::Find<Vpe>("VPE_CH0_DEV0");
    Venc *venc = LoadedPipeline::Find<Venc>("VENC_CH0_DEV0");
    stVpeSettings_t vpeSetting;
    std::vector<stVpeOutSetting_t> outs;
    vpe->GetSettings(vpeSetting, outs);
    outs[0].intWidth = SourceW;
    outs[0].intHeight = SourceH;
    vpe->SetSettings(vpeSetting, outs);
    stVencSettings_t vencSetting;
    venc->GetSettings(vencSetting);
    vencSetting.intStreamWidth = SourceW;
    vencSetting.intStreamHeight = SourceH;
    venc->SetSettings(vencSetting);
    stModInputInfo_t in;
    venc->GetInputPortInfo(0, in);
    in.bindParam = SourceH;
    venc->UpdateInputPortInfo(0, in);

    sink_->Clear();
    Sys::StartPipeline(&chain_);
    ExpectStream(MI_STREAM_FORMAT_H264, "h264", SourceW, SourceH);
    Sys::StopPipeline(&chain_);
}

// The bridge re-initialised on its own while the chain is stopped, as the
// application does for a resolution it does not know: the next start streams.
TEST_F(VideoChainTest, ChainStreamsAgainAfterTheBridgeIsReinitialised)
{
    Begin(SmallChain(MI_STREAM_FORMAT_H264, 256, 144));
    Sys::StartPipeline(&chain_);
    ASSERT_TRUE(sink_->WaitFor(3, CatchTimeoutMs));
    Sys::StopPipeline(&chain_);
    Snr *snr = LoadedPipeline::Find<Snr>("SNR");
    ASSERT_NE(snr, nullptr);
    snr->Deinit();
    snr->Init();

    sink_->Clear();
    Sys::StartPipeline(&chain_);
    ExpectStream(MI_STREAM_FORMAT_H264, "h264", 256, 144);
    Sys::StopPipeline(&chain_);
}

// The encoder's reset while the chain runs: a new codec and size from the
// consumer's side, the processing port following.
TEST_F(VideoChainTest, ResetOutSwitchesCodecAndSizeWhileRunning)
{
    Begin(SmallChain(MI_STREAM_FORMAT_H264, 256, 144));
    Sys::StartPipeline(&chain_);
    ASSERT_TRUE(sink_->WaitFor(3, CatchTimeoutMs));
    stStreamInfo_t wanted = {1, MI_STREAM_FORMAT_H265, 320, 180, 0};
    ASSERT_EQ(sink_->UpdateInputStreamInfo(0, wanted), 0);
    sink_->Clear();
    ExpectStream(MI_STREAM_FORMAT_H265, "hevc", 320, 180);
    Sys::StopPipeline(&chain_);
}

}  // namespace
}  // namespace videotest
