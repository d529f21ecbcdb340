// The simulated audio input and output: attributes, real-time frames of
// rate/32 samples, the 40 ms fetch, the captured sound (tone, WAV file or
// silence without a source), and AO counting what it is sent.
#include "owned_dir.h"
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "sim/audio/ao.h"
#include "sim/front/hdmi_source.h"
#include "venc_feed.h"

namespace {

using ventest::ErrNumber;

// Runs the simulated audio input from its attributes to the frames it delivers, and sends a few
// frames to the audio output. Each test has its own temporary BOX_ROOT, where it can place a WAV
// file; a connected HDMI source is announced through a control file. The input is opened in a
// fixed order: attributes, device, channel. After that each fetched frame must be released, which
// Take does after copying the bytes out.
MI_AUDIO_Attr_t Attr48k() {
    // As the audio input module builds them for 48 kHz, 16 bits, two channels.
    MI_AUDIO_Attr_t a{};
    a.u32SampleRate = 48000;
    a.eBitwidth = MI_AUDIO_BIT_WIDTH_16;
    a.s32WorkMode = MI_AUDIO_MODE_I2S_MASTER;
    a.s32SoundMode = MI_AUDIO_SOUND_MODE_STEREO;
    a.u32FrmNum = 6;
    // This is 1500 samples per channel. With two channels of two bytes each, a frame is 1500 * 2 *
    // 2 = 6000 bytes and lasts 31.25 ms.
    a.u32PtNumPerFrm = 48000 / 32;
    a.u32ChnCnt = 2;
    a.stI2sConfig.bSyncClock = MI_TRUE;
    return a;
}

class AiTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = kes::test::MakeOwnedDir("ai_test_");
        ASSERT_FALSE(root_.empty());
        ASSERT_EQ(mkdir((root_ + "/sim").c_str(), 0755), 0);
        setenv("BOX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(MiSysInit(), MI_SUCCESS);
    }
    void TearDown() override {
        MiSysExit();
        unsetenv("BOX_ROOT");
        kes::test::RemoveOwnedDir(root_);
    }

    void Connect() {
        misim::HdmiSourceState state;
        state.connected = true;
        const std::string path = misim::HdmiSourceControlPath();
        // The temporary stream closes at the end of the statement, so the whole state is written
        // when Connect returns.
        std::ofstream(path) << misim::HdmiSourceFormat(state);
    }

    void Open(const MI_AUDIO_Attr_t &attr) {
        ASSERT_EQ(MI_AI_SetPubAttr(0, &attr), MI_SUCCESS);
        ASSERT_EQ(MI_AI_Enable(0), MI_SUCCESS);
        ASSERT_EQ(MI_AI_EnableChn(0, 0), MI_SUCCESS);
    }

    // Takes the next frame, copies its bytes and gives it back. A loaded machine
    // may miss one 40 ms fetch, so the next frame is waited for up to a second.
    MI_S32 Take(std::vector<MI_U8> *bytes, MI_U64 *pts = nullptr) {
        MI_AUDIO_Frame_t frame{};
        MI_AUDIO_AecFrame_t aec{};
        MI_S32 rc = MI_AI_GetFrame(0, 0, &frame, &aec, 40);
        // Only an empty queue is tried again; any other error returns at once. The first fetch and
        // 24 more of 40 ms make up the second.
        for (int tries = 1; tries < 25 && ErrNumber(rc) == static_cast<MI_U32>(MI_ERR_BUF_EMPTY); ++tries)
            rc = MI_AI_GetFrame(0, 0, &frame, &aec, 40);
        if (rc != MI_SUCCESS)
            return rc;
        const MI_U8 *p = static_cast<const MI_U8 *>(frame.pVirAddr);
        // The bytes are copied before the release, after which the frame's memory is no longer the
        // caller's.
        bytes->assign(p, p + frame.u32Len);
        if (pts)
            *pts = frame.u64TimeStamp;
        EXPECT_FALSE(aec.bValid);
        // The release decides the result, so success means that the frame was both fetched and
        // given back.
        return MI_AI_ReleaseFrame(0, 0, &frame, &aec);
    }

    // The peak of the frames taken until one peaks within 200 of want: frames
    // made before a change still wait to be taken, and a loaded machine takes a
    // while to see the change, so it is waited for, up to five seconds of frames.
    int PeakBecomes(int want);

    std::string root_;
};

// Reads little-endian 16-bit samples and returns the largest magnitude, or 0 for no data. The cast
// to int16_t restores the sign: bytes 00 E0 make 0xE000, which is -8192 and counts as 8192. Taking
// abs of an int lets -32768 become 32768 without overflow. An odd last byte is ignored.
int Peak16(const std::vector<MI_U8> &bytes) {
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8))));
    return peak;
}

int AiTest::PeakBecomes(int want) {
    std::vector<MI_U8> bytes;
    int peak = -1;
    for (int frames = 0; frames < 5 * 32 && std::abs(peak - want) > 200; ++frames) {
        if (Take(&bytes) != MI_SUCCESS)
            return -1;
        peak = Peak16(bytes);
    }
    return peak;
}

struct AttrCase {
    const char *name;
    // Spoils one field of otherwise good attributes, so a refusal can come only from that field.
    std::function<void(MI_AUDIO_Attr_t *)> change;
};

class AiAttrTest : public AiTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(AiAttrTest, Refused) {
    MI_AUDIO_Attr_t attr = Attr48k();
    GetParam().change(&attr);
    EXPECT_EQ(ErrNumber(MI_AI_SetPubAttr(0, &attr)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
    // Refused attributes are not kept: the device still counts as not configured.
    EXPECT_EQ(ErrNumber(MI_AI_Enable(0)), static_cast<MI_U32>(MI_ERR_NOT_CONFIG));
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiAttrTest,
    ::testing::Values(
        AttrCase{"ZeroRate", [](MI_AUDIO_Attr_t *a) { a->u32SampleRate = 0; }},
        AttrCase{"MissingRate", [](MI_AUDIO_Attr_t *a) { a->u32SampleRate = static_cast<MI_U32>(-1); }},
        AttrCase{"UnknownWidth", [](MI_AUDIO_Attr_t *a) { a->eBitwidth = static_cast<MI_AUDIO_BitWidth_e>(5); }},
        AttrCase{"UnknownSoundMode", [](MI_AUDIO_Attr_t *a) { a->s32SoundMode = -1; }},
        AttrCase{"UnknownWorkMode", [](MI_AUDIO_Attr_t *a) { a->s32WorkMode = -1; }},
        AttrCase{"NoSamplesPerFrame", [](MI_AUDIO_Attr_t *a) { a->u32PtNumPerFrm = 0; }},
        AttrCase{"NoChannels", [](MI_AUDIO_Attr_t *a) { a->u32ChnCnt = 0; }}),
    [](const ::testing::TestParamInfo<AttrCase> &info) { return std::string(info.param.name); });

TEST_F(AiTest, StepsInOrder) {
    MI_AUDIO_Attr_t attr = Attr48k();
    EXPECT_EQ(ErrNumber(MI_AI_EnableChn(0, 0)), static_cast<MI_U32>(MI_ERR_NOT_PERM));
    ASSERT_EQ(MI_AI_SetPubAttr(0, &attr), MI_SUCCESS);
    ASSERT_EQ(MI_AI_Enable(0), MI_SUCCESS);
    // Attributes cannot be changed while the device is enabled.
    EXPECT_EQ(ErrNumber(MI_AI_SetPubAttr(0, &attr)), static_cast<MI_U32>(MI_ERR_NOT_PERM));
    EXPECT_EQ(ErrNumber(MI_AI_EnableChn(0, 2)), static_cast<MI_U32>(MI_ERR_INVALID_CHNID));
    EXPECT_EQ(ErrNumber(MI_AI_EnableChn(4, 0)), static_cast<MI_U32>(MI_ERR_INVALID_DEVID));
    MI_AI_ChnParam_t param{};
    param.stChnGain.bEnableGainSet = MI_TRUE;
    param.stChnGain.s16RearGain = 31;
    // The gain is checked before the channel: 31 is an illegal value even though the channel is
    // not enabled yet. With a gain of 0 the same call gets as far as MI_ERR_UNEXIST.
    EXPECT_EQ(ErrNumber(MI_AI_SetChnParam(0, 0, &param)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
    param.stChnGain.s16RearGain = 0;
    EXPECT_EQ(ErrNumber(MI_AI_SetChnParam(0, 0, &param)), static_cast<MI_U32>(MI_ERR_UNEXIST));
    ASSERT_EQ(MI_AI_EnableChn(0, 0), MI_SUCCESS);
    EXPECT_EQ(MI_AI_SetChnParam(0, 0, &param), MI_SUCCESS);
    EXPECT_EQ(MI_AI_DisableChn(0, 0), MI_SUCCESS);
    MI_AUDIO_Frame_t frame{};
    // A disabled channel answers as one that does not exist, not as one without data.
    EXPECT_EQ(ErrNumber(MI_AI_GetFrame(0, 0, &frame, nullptr, 0)), static_cast<MI_U32>(MI_ERR_UNEXIST));
    EXPECT_EQ(MI_AI_Disable(0), MI_SUCCESS);
}

// 1500 samples of two 16-bit channels every 31.25 ms, stamped a frame apart.
TEST_F(AiTest, FramesOfOneThirtySecondInRealTime) {
    Open(Attr48k());
    MI_SYS_ChnPort_t port{};
    port.eModId = MI_MODULE_ID_AI;
    // A deeper queue lets frames wait when this loop runs late.
    ASSERT_EQ(MiSysSetOutputDepth(&port, 8, 8), MI_SUCCESS);
    std::vector<MI_U8> bytes;
    std::vector<MI_U64> stamps;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        MI_U64 pts = 0;
        const MI_S32 rc = Take(&bytes, &pts);
        if (rc == MI_SUCCESS) {
            EXPECT_EQ(bytes.size(), 6000u);
            stamps.push_back(pts);
        } else {
            EXPECT_EQ(ErrNumber(rc), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
        }
    }
    // One second holds 32 frames of 31.25 ms. The range leaves room for the start and for a loaded
    // machine.
    EXPECT_GE(stamps.size(), 29u);
    EXPECT_LE(stamps.size(), 34u);
    ASSERT_GE(stamps.size(), 2u);
    // A run of n stamps spans n - 1 periods: 32 stamps over 968750 microseconds give 31250. Using
    // the stamps keeps delays in this thread out of the result.
    const double period = static_cast<double>(stamps.back() - stamps.front()) / (stamps.size() - 1);
    EXPECT_NEAR(period, 31250, 3000);
}

TEST_F(AiTest, GetFrameWaitsItsTimeOut) {
    Open(Attr48k());
    std::vector<MI_U8> bytes;
    ASSERT_EQ(Take(&bytes), MI_SUCCESS);  // in step with the capture
    MI_AUDIO_Frame_t frame{};
    // A fetch without time-out gives what waits and never waits itself.
    MI_S32 rc;
    // Frames already waiting are drained first, so that the timed fetch below really has to wait
    // for a new one.
    while ((rc = MI_AI_GetFrame(0, 0, &frame, nullptr, 0)) == MI_SUCCESS)
        ASSERT_EQ(MI_AI_ReleaseFrame(0, 0, &frame, nullptr), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(rc), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
    // The next frame comes within 1/32 s: the fetch returns with it, long before
    // its time-out (with room for a loaded machine).
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(MI_AI_GetFrame(0, 0, &frame, nullptr, 2000), MI_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(MI_AI_ReleaseFrame(0, 0, &frame, nullptr), MI_SUCCESS);
    // A frame can be given back once; the second release is refused.
    EXPECT_EQ(ErrNumber(MI_AI_ReleaseFrame(0, 0, &frame, nullptr)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
}

TEST_F(AiTest, SilenceWithoutSourceToneWithOne) {
    Open(Attr48k());
    std::vector<MI_U8> bytes;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Take(&bytes), MI_SUCCESS);
        EXPECT_EQ(Peak16(bytes), 0) << "frame " << i << " without a source";
    }
    Connect();
    EXPECT_NEAR(PeakBecomes(32767 / 4), 32767 / 4, 200);  // -12 dBFS
    // From then on the tone stays.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Take(&bytes), MI_SUCCESS);
        EXPECT_NEAR(Peak16(bytes), 32767 / 4, 200) << "frame " << i << " of the tone";
    }
    MI_AI_ChnParam_t param{};
    param.stChnGain.bEnableGainSet = MI_TRUE;
    param.stChnGain.s16RearGain = -6;
    ASSERT_EQ(MI_AI_SetChnParam(0, 0, &param), MI_SUCCESS);
    EXPECT_NEAR(PeakBecomes(32767 / 8), 32767 / 8, 200);
}

// A WAV file of the device's format plays in a loop, sample for sample.
TEST_F(AiTest, PlaysTheWavFileOfItsFormat) {
    Connect();
    // The sound is 4000 bytes, shorter than a 6000-byte frame, so the loop already wraps inside
    // the first frame.
    std::vector<MI_U8> pcm(1000 * 4);  // 1000 stereo 16-bit frames
    // The pattern repeats every 256 bytes, which does not divide 4000, so the wrap is visible:
    // byte 4000 must be 3 again, where the pattern running on would give 99.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<MI_U8>(i * 7 + 3);
    // Writes the low n bytes of v, lowest first, as RIFF files need: 16 in four bytes becomes 10
    // 00 00 00 in hex.
    auto le = [](std::ofstream &o, MI_U32 v, int n) {
        for (int i = 0; i < n; ++i)
            o.put(static_cast<char>(v >> (8 * i)));
    };
    {
        std::ofstream wav(root_ + "/sim/audio.wav", std::ios::binary);
        wav.write("RIFF", 4);
        // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of remaining header and
        // 4000 of sound make 4036.
        le(wav, 36 + static_cast<MI_U32>(pcm.size()), 4);
        wav.write("WAVEfmt ", 8);
        // The format chunk has 16 bytes: PCM, two channels, the rate, 48000 * 4 = 192000 bytes a
        // second, 4 bytes per sample pair and 16 bits. These match Attr48k, as the file has to be
        // in the device's format.
        le(wav, 16, 4);
        le(wav, 1, 2);
        le(wav, 2, 2);
        le(wav, 48000, 4);
        le(wav, 48000 * 4, 4);
        le(wav, 4, 2);
        le(wav, 16, 2);
        wav.write("data", 4);
        le(wav, static_cast<MI_U32>(pcm.size()), 4);
        wav.write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    }
    // The device is opened once the stream above has closed, so the file is complete when capture
    // begins.
    Open(Attr48k());
    std::vector<MI_U8> first, second;
    ASSERT_EQ(Take(&first), MI_SUCCESS);
    ASSERT_EQ(Take(&second), MI_SUCCESS);
    ASSERT_EQ(first.size(), 6000u);
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], pcm[i % pcm.size()]) << i;
        // The second frame carries on where the first stopped, at byte 6000 % 4000 = 2000 of the
        // sound. A lost or repeated frame between the two would show here.
        ASSERT_EQ(second[i], pcm[(i + 6000) % pcm.size()]) << i;
    }
}

TEST_F(AiTest, AudioOutputCountsFrames) {
    std::vector<MI_U8> pcm(640);
    MI_AUDIO_Frame_t frame{};
    frame.pVirAddr = pcm.data();
    frame.u32Len = static_cast<MI_U32>(pcm.size());
    // Sending needs no attributes or enabling first.
    EXPECT_EQ(MI_AO_SendFrame(0, 0, &frame, 40), MI_SUCCESS);
    EXPECT_EQ(MI_AO_SendFrame(0, 0, &frame, 40), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MI_AO_SendFrame(0, 0, nullptr, 40)), static_cast<MI_U32>(MI_ERR_NULL_PTR));
    frame.u32Len = 0;
    EXPECT_EQ(ErrNumber(MI_AO_SendFrame(0, 0, &frame, 40)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
    // The two refused sends are not counted, which leaves 2 frames of 640 bytes, 1280 in all.
    const misim::AoCounters c = misim::AoChannelCounters(0, 0);
    EXPECT_EQ(c.frames, 2u);
    EXPECT_EQ(c.bytes, 1280u);
}

}  // namespace
