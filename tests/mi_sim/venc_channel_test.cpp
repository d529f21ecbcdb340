// A VENC channel fed through input buffers: its life cycle, the streams and
// packs it gives, the descriptor and the fetch calls.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/encoders/venc_channel.h"
#include "venc_feed.h"

namespace {

using ventest::ErrNumber;
using ventest::Fetch;
using ventest::Pack;
using ventest::Submit;

constexpr int kW = 320;
// The stream counts in the slice cases follow from this height: 240 / 16 = 15 macroblock rows, and
// 240 / 32 = 7.5, so 8 rows of coding tree units.
constexpr int kH = 240;

simstream::StreamSettings Settings(MI_VENC_ModType_e codec) {
    simstream::StreamSettings s;
    s.codec = codec;
    s.width = kW;
    s.height = kH;
    // Key frames fall on pictures 0, 3 and 6; the stream test works out its key frames with the
    // same 3.
    s.gop = 3;
    return s;
}

class VencChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MiSysInit(), MI_SUCCESS); }
    void TearDown() override { MiSysExit(); }

    // Creates the channel, sets its slices and only then lets it receive, so the first picture is
    // already split. A failed ASSERT leaves only this helper, not the test that called it.
    void Open(const simstream::StreamSettings &s, MI_U32 chn = 0) {
        const MI_VENC_ChnAttr_t attr = simstream::ChannelAttr(s);
        ASSERT_EQ(MiVencCreateChannel(chn, &attr), MI_SUCCESS);
        // Zero rows leave the channel's slice setting untouched.
        if (s.sliceRows > 0) {
            MI_VENC_SliceSplit_t split{MI_TRUE, s.sliceRows};
            // Each codec has its own setter, and the one for the other codec is refused.
            ASSERT_EQ(s.codec == MI_VENC_MODTYPE_H264E ? MiVencSetH264SliceSplit(chn, &split)
                                                        : MiVencSetH265SliceSplit(chn, &split),
                      MI_SUCCESS);
        }
        ASSERT_EQ(MiVencStartReceiving(chn), MI_SUCCESS);
    }
};

// A timeout of 0 looks once without waiting. Both a timeout (0) and a failed poll (-1) count as
// not readable.
bool Readable(int fd, int timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) == 1;
}

// As the SoC writes every NAL unit: after a 4-byte start code.
bool HasStartCode(const Pack &p) {
    // More than 4 bytes are asked for, so that the NAL header at index 4, which the stream test
    // reads, is there too.
    return p.bytes.size() > 4 && p.bytes[0] == 0 && p.bytes[1] == 0 && p.bytes[2] == 0 &&
           p.bytes[3] == 1;
}

TEST_F(VencChannelTest, StopsTwiceAndRefusesInputWhileStopped) {
    const MI_VENC_ChnAttr_t attr = simstream::ChannelAttr(Settings(MI_VENC_MODTYPE_H264E));
    ASSERT_EQ(MiVencCreateChannel(0, &attr), MI_SUCCESS);
    // Stopping a channel that was never started succeeds, as does each repeated start or stop
    // below; only a destroyed channel gives an error.
    EXPECT_EQ(MiVencStopReceiving(0), MI_SUCCESS);
    // The channel exists but is stopped, and its input answers as if there were none.
    EXPECT_EQ(ErrNumber(Submit(0, kW, kH, 0, 0)), static_cast<MI_U32>(MI_ERR_UNEXIST));
    ASSERT_EQ(MiVencStartReceiving(0), MI_SUCCESS);
    EXPECT_EQ(MiVencStartReceiving(0), MI_SUCCESS);
    EXPECT_EQ(Submit(0, kW, kH, 0, 100), MI_SUCCESS);
    std::vector<Pack> packs;
    EXPECT_EQ(Fetch(0, &packs), MI_SUCCESS);
    EXPECT_EQ(MiVencStopReceiving(0), MI_SUCCESS);
    EXPECT_EQ(MiVencStopReceiving(0), MI_SUCCESS);
    EXPECT_EQ(MiVencDestroyChannel(0), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MiVencStopReceiving(0)), static_cast<MI_U32>(MI_ERR_UNEXIST));
}

struct CodecCase {
    const char *name;
    MI_VENC_ModType_e codec;
    // The order counts, since the types found are compared with this list as a whole. H.264 has
    // SPS 7 and PPS 8; H.265 has VPS 32, SPS 33 and PPS 34.
    std::vector<MI_U32> paramSets;  // NAL types in front of every IDR
    std::vector<MI_U32> idr;        // NAL types of IDR slices
};

// WithParamInterface only adds the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from VencChannelTest.
class VencStreamTest : public VencChannelTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(VencStreamTest, OnePackPerNalWithParameterSetsBeforeEveryKeyFrame) {
    const CodecCase &c = GetParam();
    Open(Settings(c.codec));
    // Seven pictures cover two whole groups and the key frame that opens the third. Each stream is
    // fetched before the next picture goes in, so packs and picture can be matched by their pts.
    for (uint32_t i = 0; i < 7; ++i) {
        const MI_U64 pts = 1000000 + i * 33333;
        ASSERT_EQ(Submit(0, kW, kH, i, pts), MI_SUCCESS);
        std::vector<Pack> packs;
        ASSERT_EQ(Fetch(0, &packs), MI_SUCCESS) << "picture " << i;
        ASSERT_FALSE(packs.empty());
        std::vector<MI_U32> types;
        for (size_t k = 0; k < packs.size(); ++k) {
            EXPECT_TRUE(HasStartCode(packs[k]));
            EXPECT_EQ(packs[k].pts, pts);
            EXPECT_EQ(packs[k].frameEnd, k + 1 == packs.size());
            const MI_U8 header = packs[k].bytes[4];
            // H.264 keeps the type in the low 5 bits: 0x67 gives 7. H.265 keeps it in the 6 bits
            // above the lowest: 0x40 gives 32.
            const MI_U32 type = c.codec == MI_VENC_MODTYPE_H264E ? header & 0x1F : (header >> 1) & 0x3F;
            EXPECT_EQ(type, packs[k].type);
            types.push_back(type);
        }
        const bool key = i % 3 == 0;
        std::vector<MI_U32> params;
        for (MI_U32 t : types)
            for (MI_U32 p : c.paramSets)
                if (t == p)
                    params.push_back(t);
        // A picture between key frames must carry no parameter sets at all, and a key frame each
        // of them exactly once.
        EXPECT_EQ(params, key ? c.paramSets : std::vector<MI_U32>{}) << "picture " << i;
        // The slice comes after the parameter sets, so the last pack tells whether the picture is
        // an IDR.
        const bool idr = std::find(c.idr.begin(), c.idr.end(), types.back()) != c.idr.end();
        EXPECT_EQ(idr, key) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VencStreamTest,
                         ::testing::Values(CodecCase{"H264", MI_VENC_MODTYPE_H264E, {7, 8}, {5}},
                                           CodecCase{"H265", MI_VENC_MODTYPE_H265E, {32, 33, 34},
                                                     {19, 20}}),
                         [](const ::testing::TestParamInfo<CodecCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(VencChannelTest, DescriptorAndQueryFollowWaitingStreams) {
    Open(Settings(MI_VENC_MODTYPE_H265E));
    MI_S32 fd = -1;
    ASSERT_EQ(MiVencGetFd(0, &fd), MI_SUCCESS);
    EXPECT_FALSE(Readable(fd, 0));
    MI_VENC_ChnStat_t stat{};
    ASSERT_EQ(MiVencQuery(0, &stat), MI_SUCCESS);
    EXPECT_EQ(stat.u32CurPacks, 0u);
    EXPECT_EQ(stat.u32LeftStreamFrames, 0u);

    ASSERT_EQ(Submit(0, kW, kH, 0, 5), MI_SUCCESS);
    ASSERT_EQ(Submit(0, kW, kH, 1, 6), MI_SUCCESS);
    ASSERT_TRUE(Readable(fd, 2000));
    // Both pictures encoded: the first stream waits with its packs. (A picture's
    // stream is out a moment before its worker is done with it.)
    for (int i = 0; i < 200; ++i) {
        // Asks up to 200 times, 10 ms apart, so about 2 seconds. If the encoder is slower, the
        // checks after the loop fail with the last numbers seen.
        ASSERT_EQ(MiVencQuery(0, &stat), MI_SUCCESS);
        if (stat.u32LeftStreamFrames == 2 && stat.u32LeftPics == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stat.u32LeftStreamFrames, 2u);
    EXPECT_EQ(stat.u32LeftPics, 0u);
    EXPECT_GE(stat.u32CurPacks, 4u);  // VPS, SPS, PPS, IDR slice

    // A table too small leaves the stream waiting.
    std::vector<MI_VENC_Pack_t> table(stat.u32CurPacks - 1);
    // The table has one entry fewer than the waiting stream has packs.
    MI_VENC_Stream_t stream{};
    stream.pstPack = table.data();
    stream.u32PackCount = static_cast<MI_U32>(table.size());
    EXPECT_EQ(ErrNumber(MiVencGetStream(0, &stream, 40)), static_cast<MI_U32>(MI_ERR_NOBUF));
    std::vector<Pack> packs;
    // A timeout of 0 is enough, because the refused call must have left the first stream in place
    // with all its packs.
    ASSERT_EQ(Fetch(0, &packs, 0), MI_SUCCESS);
    EXPECT_EQ(packs.size(), stat.u32CurPacks);
    size_t first = 0;
    for (const Pack &p : packs)
        first += p.bytes.size();
    // The byte count covers both waiting streams, so it has to exceed the size of the first alone.
    EXPECT_GT(stat.u32LeftStreamBytes, first);
    ASSERT_EQ(Fetch(0, &packs, 0), MI_SUCCESS);
    EXPECT_EQ(packs.front().pts, 6u);
    // With the second stream taken nothing waits any more, and the descriptor must have gone quiet
    // again.
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_EQ(MiVencCloseFd(0), MI_SUCCESS);
}

TEST_F(VencChannelTest, GetStreamWaitsItsTimeOut) {
    Open(Settings(MI_VENC_MODTYPE_H264E));
    std::vector<Pack> packs;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrNumber(Fetch(0, &packs, 40)), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound allows a few milliseconds less than the 40 asked for; the upper one is wide
    // so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(35));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(ErrNumber(Fetch(0, &packs, 0)), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
}

// A fetch that waits without limit ends when its channel or the whole media
// system goes, instead of hanging the fetching thread.
TEST_F(VencChannelTest, EndlessFetchEndsWithItsChannel) {
    for (const bool wholeSystem : {false, true}) {
        Open(Settings(MI_VENC_MODTYPE_H264E));
        MI_S32 rc = MI_SUCCESS;
        std::thread fetcher([&rc] {
            std::vector<Pack> packs;
            rc = Fetch(0, &packs, -1);
        });
        // Gives the thread time to get into its endless wait, so that the channel goes away under
        // a waiting fetch.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (wholeSystem) {
            ASSERT_EQ(MiSysExit(), MI_SUCCESS);
        } else {
            ASSERT_EQ(MiVencDestroyChannel(0), MI_SUCCESS);
        }
        // The join comes before rc is read: the thread writes it through a reference, and reading
        // it earlier would be a data race.
        fetcher.join();
        EXPECT_EQ(ErrNumber(rc), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
        // After the whole system went, the fixture's TearDown needs it running again. In the first
        // pass it is still up, so this also expects a repeated MiSysInit to succeed.
        ASSERT_EQ(MiSysInit(), MI_SUCCESS);
    }
}

TEST_F(VencChannelTest, ReleaseOnlyWhatWasTaken) {
    Open(Settings(MI_VENC_MODTYPE_H264E));
    ASSERT_EQ(Submit(0, kW, kH, 0, 1), MI_SUCCESS);
    std::vector<MI_VENC_Pack_t> table(16);
    MI_VENC_Stream_t stream{};
    stream.pstPack = table.data();
    stream.u32PackCount = 16;
    ASSERT_EQ(MiVencGetStream(0, &stream, 2000), MI_SUCCESS);
    EXPECT_EQ(MI_VENC_ReleaseStream(0, &stream), MI_SUCCESS);
    // The channel is still there, so a second release is a wrong argument.
    // HeldStreamOutlivesItsChannel gets MI_ERR_UNEXIST for the same mistake once the channel is
    // gone.
    EXPECT_EQ(ErrNumber(MI_VENC_ReleaseStream(0, &stream)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
}

TEST_F(VencChannelTest, HeldStreamOutlivesItsChannel) {
    Open(Settings(MI_VENC_MODTYPE_H264E));
    ASSERT_EQ(Submit(0, kW, kH, 0, 1), MI_SUCCESS);
    std::vector<MI_VENC_Pack_t> table(16);
    MI_VENC_Stream_t stream{};
    stream.pstPack = table.data();
    stream.u32PackCount = 16;
    ASSERT_EQ(MiVencGetStream(0, &stream, 2000), MI_SUCCESS);
    ASSERT_EQ(MiVencStopReceiving(0), MI_SUCCESS);
    ASSERT_EQ(MiVencDestroyChannel(0), MI_SUCCESS);
    // Reads every byte of the last pack after the channel was destroyed; if its memory had gone
    // too, an address sanitizer would report it here.
    const MI_VENC_Pack_t &last = stream.pstPack[stream.u32PackCount - 1];
    unsigned sum = 0;
    for (MI_U32 i = 0; i < last.u32Len; ++i)
        sum += last.pu8Addr[i];
    EXPECT_GT(sum, 0u);
    // The one release owed for the held stream still works without the channel; after it nothing
    // is left under that number.
    EXPECT_EQ(MI_VENC_ReleaseStream(0, &stream), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MI_VENC_ReleaseStream(0, &stream)), static_cast<MI_U32>(MI_ERR_UNEXIST));
}

struct SliceCase {
    const char *name;
    MI_VENC_ModType_e codec;
    // Rows in each slice: macroblock rows for H.264, rows of coding tree units for H.265. 15 rows
    // by 4 give slices of 4, 4, 4 and 3 rows; 8 rows by 2 give 4 slices.
    MI_U32 rows;
    size_t streams;  // per picture
};

class VencSliceTest : public VencChannelTest, public ::testing::WithParamInterface<SliceCase> {};

// Without by-frame output every slice leaves as a stream of its own; only the
// picture's last pack carries the end-of-frame flag. (x265 holds one picture
// back while it writes slices, so the last picture may stay inside.)
TEST_P(VencSliceTest, OneStreamPerSlice) {
    const SliceCase &c = GetParam();
    simstream::StreamSettings s = Settings(c.codec);
    s.sliceRows = c.rows;
    Open(s);
    constexpr uint32_t kPictures = 4;
    for (uint32_t i = 0; i < kPictures; ++i) {
        ASSERT_EQ(Submit(0, kW, kH, i, 10 + i), MI_SUCCESS);
        // One at a time: a live input drops pictures it cannot take, and a slow
        // (sanitized, loaded) encoder may need far more than a picture period.
        MI_VENC_ChnStat_t stat{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Sleeps before asking, then waits until no picture is left in work. Passing the deadline
        // is no failure here; the count of finished pictures shows it later.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(MiVencQuery(0, &stat), MI_SUCCESS);
        } while (stat.u32LeftPics > 0 && std::chrono::steady_clock::now() < deadline);
    }
    // Pictures, then their streams, then the packs of each stream. The last entry is the picture
    // being filled, so there is one from the start.
    std::vector<std::vector<std::vector<Pack>>> pictures(1);
    std::vector<Pack> packs;
    // Ends once no stream has come for 300 ms.
    while (Fetch(0, &packs, 300) == MI_SUCCESS) {
        ASSERT_FALSE(packs.empty());
        for (size_t n = 0; n + 1 < packs.size(); ++n)
            EXPECT_FALSE(packs[n].frameEnd);
        // The current picture's index is size() - 1 and its pts was submitted as 10 plus that
        // index: the third picture must carry 12.
        EXPECT_EQ(packs.front().pts, 10 + pictures.size() - 1);
        pictures.back().push_back(packs);
        if (packs.back().frameEnd)
            pictures.emplace_back();
    }
    // The last entry is either empty, opened by the final end-of-frame flag, or a picture that
    // never got its end; neither may be counted.
    pictures.pop_back();
    EXPECT_GE(pictures.size(), kPictures - 1);
    for (const auto &streams : pictures)
        EXPECT_EQ(streams.size(), c.streams);
}

// 240 lines: 15 macroblock rows; 8 rows of 32-line CTUs.
INSTANTIATE_TEST_SUITE_P(Codecs, VencSliceTest,
                         ::testing::Values(SliceCase{"H264FourRows", MI_VENC_MODTYPE_H264E, 4, 4},
                                           SliceCase{"H265TwoRows", MI_VENC_MODTYPE_H265E, 2, 4}),
                         [](const ::testing::TestParamInfo<SliceCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(VencChannelTest, JpegQualityFactorFromCreationThenSet) {
    simstream::StreamSettings s = Settings(MI_VENC_MODTYPE_JPEGE);
    Open(s);
    MI_VENC_ParamJpeg_t jpeg{};
    ASSERT_EQ(MiVencGetJpegParam(0, &jpeg), MI_SUCCESS);
    EXPECT_EQ(jpeg.u32Qfactor, 30u);
    size_t sizes[2] = {};
    const MI_U32 qualities[2] = {10, 90};
    for (int i = 0; i < 2; ++i) {
        jpeg.u32Qfactor = qualities[i];
        ASSERT_EQ(MiVencSetJpegParam(0, &jpeg), MI_SUCCESS);
        // Both rounds submit the same frame number and pts, so the sizes differ by the quality
        // alone. The setting is changed on a running channel and must hold for the very next
        // picture.
        ASSERT_EQ(Submit(0, kW, kH, 0, 7), MI_SUCCESS);
        std::vector<Pack> packs;
        ASSERT_EQ(Fetch(0, &packs), MI_SUCCESS);
        ASSERT_EQ(packs.size(), 1u);
        const std::vector<MI_U8> &b = packs[0].bytes;
        ASSERT_GT(b.size(), 4u);
        // A complete JPEG opens with the marker FF D8 and closes with FF D9.
        EXPECT_EQ(b[0], 0xFF);
        EXPECT_EQ(b[1], 0xD8);
        EXPECT_EQ(b[b.size() - 2], 0xFF);
        EXPECT_EQ(b[b.size() - 1], 0xD9);
        EXPECT_TRUE(packs[0].frameEnd);
        sizes[i] = b.size();
    }
    // Quality 10 must take less than half the bytes of quality 90, so a setting that is accepted
    // but ignored would fail.
    EXPECT_LT(sizes[0] * 2, sizes[1]);
    jpeg.u32Qfactor = 101;
    EXPECT_EQ(ErrNumber(MiVencSetJpegParam(0, &jpeg)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
}

// Pictures of another size or of a format without a 4:2:0 conversion are
// dropped; packed 4:2:2 is converted.
TEST_F(VencChannelTest, OnlyPicturesItCanEncode) {
    Open(Settings(MI_VENC_MODTYPE_H264E));
    std::vector<Pack> packs;
    // Handing in the buffer succeeds even for the wrong size; the channel drops the picture later,
    // which only the missing stream and the counters show.
    ASSERT_EQ(Submit(0, kW + 16, kH, 0, 1), MI_SUCCESS);
    ASSERT_EQ(Submit(0, kW, kH, 0, 2, MI_SYS_PIXEL_FRAME_ARGB8888), MI_SUCCESS);
    // This format already fails at submission, so the picture never reaches the channel or its
    // counters.
    EXPECT_NE(Submit(0, kW, kH, 0, 2, static_cast<MI_SYS_PixelFormat_e>(99)), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(Fetch(0, &packs, 200)), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
    ASSERT_EQ(Submit(0, kW, kH, 0, 3, MI_SYS_PIXEL_FRAME_YUV422_YUYV), MI_SUCCESS);
    ASSERT_EQ(Fetch(0, &packs), MI_SUCCESS);
    EXPECT_EQ(packs.front().pts, 3u);
    const auto counters = misim::VencChannelCounters();
    ASSERT_EQ(counters.count(0), 1u);
    // Three pictures arrived: the wide one, the ARGB one and the packed 4:2:2 one. The first two
    // were rejected and the third was encoded.
    EXPECT_EQ(counters.at(0).received, 3u);
    EXPECT_EQ(counters.at(0).rejected, 2u);
    EXPECT_EQ(counters.at(0).encoded, 1u);
}

}  // namespace
