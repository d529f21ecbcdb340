// The interface header is shared by C and C++ callers: both must see the same
// records, and the status words must decode the way callers print them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "layout_table.h"
#include "mi.h"

namespace {

// Checks that C and C++ agree on the interface header and that its packed codes keep their bit
// positions. This macro turns MI_LAYOUT_RECORDS into a C++ table, which is compared row by row
// with the one MiLayoutFromC returns; both come from the same list, so equal indexes mean the same
// record and field. The other tests pack status words and Bayer codes and compare them with fixed
// values.
#define MI_LAYOUT_CXX(type, field) {#type "." #field, sizeof(type), offsetof(type, field)},

const MiLayoutEntry kCxxEntries[] = {MI_LAYOUT_RECORDS(MI_LAYOUT_CXX)};

TEST(MiHeader, RecordsHaveTheSameLayoutInCAndCxx) {
    size_t count = 0;
    const MiLayoutEntry *c = MiLayoutFromC(&count);
    // Must stop the test on a mismatch, because the loop indexes both tables up to count.
    ASSERT_EQ(count, sizeof(kCxxEntries) / sizeof(kCxxEntries[0]));
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kCxxEntries[i].name);
        EXPECT_STREQ(c[i].name, kCxxEntries[i].name);
        EXPECT_EQ(c[i].size, kCxxEntries[i].size);
        EXPECT_EQ(c[i].offset, kCxxEntries[i].offset);
    }
}

TEST(MiHeader, ErrorCodesCarryModuleLevelAndNumber) {
    constexpr MI_S32 err = MI_DEF_ERR(MI_MODULE_ID_VENC, MI_ERR_LEVEL_ERROR, MI_ERR_BUF_EMPTY);
    static_assert(err < 0, "every error is negative as a status");
    // The module sits from bit 16, the level from bit 12 and the number in the low 12 bits: module
    // 2 and level 3 give 0xA0023000.
    EXPECT_EQ(static_cast<MI_U32>(err), 0xA0023000u | MI_ERR_BUF_EMPTY);
    EXPECT_EQ(MI_ERR_MODULE(err), static_cast<MI_U32>(MI_MODULE_ID_VENC));
    EXPECT_EQ(MI_ERR_LEVEL(err), static_cast<MI_U32>(MI_ERR_LEVEL_ERROR));
    EXPECT_EQ(MI_ERR_NUMBER(err), static_cast<MI_U32>(MI_ERR_BUF_EMPTY));
    // 0xFFF fills the number field completely and must not spill into level 1 above it.
    EXPECT_EQ(static_cast<MI_U32>(MI_DEF_ERR(MI_MODULE_ID_SNR, 1, 0xFFF)), 0xA01B1FFFu);
}

TEST(MiHeader, BayerFormatsFollowPrecisionAndBayerId) {
    EXPECT_EQ(MI_SYS_PIXEL_BAYER_FORMAT(MI_SYS_DATA_PRECISION_10BPP, MI_SYS_BAYER_ID_BG), 34);
    EXPECT_EQ(MI_SYS_PIXEL_BAYER_FORMAT(MI_SYS_DATA_PRECISION_8BPP, MI_SYS_BAYER_ID_RG),
              MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE);
    EXPECT_EQ(MI_SYS_PIXEL_BAYER_FORMAT(MI_SYS_DATA_PRECISION_16BPP, 11),
              MI_SYS_PIXEL_FRAME_RGB_BAYER_END);
}

}  // namespace
