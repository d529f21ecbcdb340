// What an encoder leaves behind once it is closed: a box whose source changes
// size a few times an hour opens a new encoder each time, for months.
#include <gtest/gtest.h>
#include <malloc.h>

#include "pattern_encoder.h"

namespace {

// Heap bytes in use, every arena and the mapped blocks; 0 where a sanitizer's
// allocator stands in for the C library's.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Opens an encoder of the size, encodes a few pictures and closes it.
void EncodeAndClose(misim::EncoderConfig cfg, MI_U32 width, MI_U32 height) {
    cfg.width = width;
    cfg.height = height;
    ventest::PatternEncoder enc(cfg);
    ASSERT_TRUE(enc.Ok());
    std::vector<misim::EncodedUnit> units;
    for (MI_U32 i = 0; i < 3; ++i)
        ASSERT_TRUE(enc.Encode(i, i == 0, &units));
}

struct CloseCase {
    const char *name;
    MI_VENC_ModType_e codec;
    int effort;
};

class EncoderCloseTest : public ::testing::TestWithParam<CloseCase> {};

// Source changes between 1080p and 720p; the first two warm the library up.
TEST_P(EncoderCloseTest, SizeChangesLeaveNothingBehind) {
    if (HeapInUse() == 0)
        GTEST_SKIP() << "the heap is not the C library's here";
    misim::EncoderConfig cfg;
    cfg.codec = GetParam().codec;
    cfg.rcMode = cfg.codec == MI_VENC_MODTYPE_H265E ? MI_VENC_RC_MODE_H265CBR
                                                    : MI_VENC_RC_MODE_H264VBR;
    cfg.gop = 30;
    cfg.bitRate = 4 * 1048576;
    cfg.effort = GetParam().effort;
    cfg.threads = misim::CpuBudget();
    constexpr int kChanges = 10;
    for (int i = 0; i < 2; ++i)
        EncodeAndClose(cfg, i % 2 ? 1280 : 1920, i % 2 ? 720 : 1080);
    const size_t before = HeapInUse();
    for (int i = 0; i < kChanges; ++i)
        EncodeAndClose(cfg, i % 2 ? 1280 : 1920, i % 2 ? 720 : 1080);
    const size_t after = HeapInUse();
    // libx265 with SAO off left about 150 KB an open at these sizes.
    EXPECT_LT(after, before + kChanges * 16 * 1024)
        << "before " << before << " bytes, after " << kChanges << " changes " << after;
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderCloseTest,
                         ::testing::Values(CloseCase{"H265", MI_VENC_MODTYPE_H265E, 0},
                                           CloseCase{"H265TwoPicturesInWork",
                                                     MI_VENC_MODTYPE_H265E, 3},
                                           CloseCase{"H264", MI_VENC_MODTYPE_H264E, 0}),
                         [](const ::testing::TestParamInfo<CloseCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
