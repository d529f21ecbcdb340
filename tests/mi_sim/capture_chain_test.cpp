// The whole video chain from the virtual source: bridge, capture, processing
// and encoder joined by hardware binds in frame mode and in ring mode, the
// stream decoded by ffmpeg and the test picture's stamps read back from the
// decoded pixels.
#include <gtest/gtest.h>


#include <chrono>
#include <string>
#include <vector>

#include "front_chain.h"
#include "run_command.h"
#include "sim/front/test_pattern.h"
#include "stream_run.h"

namespace {

using mitest::Port;

// The single test body runs once for each way of binding processing to the encoder. The fixture
// brings up pad and capture device, the body adds the processing channel, its output port and the
// encoder, and the last bind lets pictures flow. It then collects packets on its own thread until
// a deadline, writes them to a file and has ffmpeg decode it to gray pictures. Time stamps taken
// from the packets are matched by position with the stamps in the pictures, so both lists must
// have equal length.
constexpr MI_U16 kOutW = 320, kOutH = 180;

// The type and param go to the bind and input goes to the encoder, so the three have to describe
// the same mode. The name ends up in the test's name and in the stream's file name, so it must be
// unique and made of characters gtest accepts.
struct BindCase {
    const char *name;
    MI_U32 type;
    MI_U32 param;
    MI_VENC_InputSrc_e input;
};

class CaptureChainTest : public fronttest::FrontTest, public ::testing::WithParamInterface<BindCase> {
protected:
    // Return values are ignored because this also runs after an assertion has stopped the body
    // half way. The stages go down from the encoder backwards, before the base class disables the
    // capture device that feeds them.
    void TearDown() override {
        MiVencStopReceiving(0);
        MiVencDestroyChannel(0);
        MiVpeDestroyChannel(0);
        FrontTest::TearDown();
    }
};

TEST_P(CaptureChainTest, StampsComeOutOfTheDecoderInOrder) {
    const BindCase &bind = GetParam();
    StartVpe(640, 360, MI_SYS_ROTATE_NONE);
    StartVpePort(0, kOutW, kOutH, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);

    simstream::StreamSettings settings;
    settings.codec = MI_VENC_MODTYPE_H264E;
    settings.width = kOutW;
    settings.height = kOutH;
    settings.fps = 30;
    settings.gop = 30;
    const MI_VENC_ChnAttr_t attr = simstream::ChannelAttr(settings);
    ASSERT_EQ(MiVencCreateChannel(0, &attr), MI_SUCCESS);
    ASSERT_EQ(MiVencSetInputSource(0, bind.input), MI_SUCCESS);
    ASSERT_EQ(MiVencStartReceiving(0), MI_SUCCESS);
    // The encoder's port is addressed by device number as well as channel, so the number is asked
    // for and not assumed.
    MI_U32 vencDev = 0;
    ASSERT_EQ(MiVencGetDeviceId(0, &vencDev), MI_SUCCESS);

    const MI_SYS_ChnPort_t vpeOut = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t vencIn = Port(MI_MODULE_ID_VENC, vencDev, 0, 0);
    ASSERT_EQ(MiSysBindPorts(&vpeOut, &vencIn, 30, 30, bind.type, bind.param), MI_SUCCESS);

    // About a second and a half of stream.
    std::string stream;
    std::vector<MI_U64> pts;
    std::vector<MI_VENC_Pack_t> packs(64);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        // Rebuilt on every pass, because the pack count goes in as the room in packs and comes
        // back as the number filled.
        MI_VENC_Stream_t got{};
        got.pstPack = packs.data();
        got.u32PackCount = static_cast<MI_U32>(packs.size());
        if (MiVencGetStream(0, &got, 40) != MI_SUCCESS)
            continue;
        for (MI_U32 i = 0; i < got.u32PackCount; ++i) {
            // The bytes are copied out before the stream is released below.
            stream.append(reinterpret_cast<const char *>(packs[i].pu8Addr), packs[i].u32Len);
            // A picture may span several packs. Only its last one adds a time stamp, which keeps
            // one entry per picture.
            if (packs[i].bFrameEnd)
                pts.push_back(packs[i].u64PTS);
        }
        ASSERT_EQ(MI_VENC_ReleaseStream(0, &got), MI_SUCCESS);
    }
    // At 30 frames a second, 1.5 seconds hold about 45 pictures, so 20 leaves room for the
    // start-up.
    ASSERT_GE(pts.size(), 20u) << "the chain must run at the source rate";

    const std::string file = fronttest::Box().Root() + "/chain_" + bind.name + ".h264";
    std::ofstream(file, std::ios::binary) << stream;
    std::string gray;
    ASSERT_EQ(kes::test::RunCommand({"ffmpeg", "-v", "error", "-f", "h264", "-i", file, "-f", "rawvideo", "-pix_fmt",
                                "gray", "-"},
                               &gray),
              0);
    const size_t frameSize = static_cast<size_t>(kOutW) * kOutH;
    // One gray picture takes 320 * 180 = 57600 bytes. Equality also keeps every offset in the loop
    // below inside the buffer.
    ASSERT_EQ(gray.size(), frameSize * pts.size()) << "every encoded picture decodes";
    MI_U32 last = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        misim::TestPatternStamp stamp;
        ASSERT_TRUE(misim::ReadTestPattern(reinterpret_cast<const MI_U8 *>(gray.data()) + i * frameSize, kOutW,
                                           kOutH, kOutW, 1, &stamp))
            << "picture " << i;
        EXPECT_EQ(stamp.pts, pts[i]) << "the stream's time stamp is the capture time in the picture";
        if (i > 0) {
            // Skipped source frames are allowed, since only a repeated or reordered number fails.
            EXPECT_GT(stamp.frame, last) << "picture " << i;
        }
        last = stamp.frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Binds, CaptureChainTest,
                         ::testing::Values(BindCase{"Frame", MI_SYS_BIND_TYPE_FRAME_BASE, 0, MI_VENC_INPUT_SRC_FRAME},
                                           BindCase{"RingOneFrame", MI_SYS_BIND_TYPE_HW_RING, kOutH,
                                                    MI_VENC_INPUT_SRC_RING_ONE_FRAME},
                                           BindCase{"RingHalfFrame", MI_SYS_BIND_TYPE_HW_RING, kOutH / 2,
                                                    MI_VENC_INPUT_SRC_RING_HALF_FRAME}),
                         [](const ::testing::TestParamInfo<BindCase> &info) { return std::string(info.param.name); });

}  // namespace
