// Channel attributes the encoders cannot honour are refused with a VENC error
// and leave no channel behind; the ones the encoder module builds are taken.
#include <functional>

#include "venc_feed.h"

namespace {

using ventest::ErrNumber;

// One attribute set and the answer it must get. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct AttrCase {
    const char *name;
    MI_VENC_ModType_e codec;
    // Spoils, or adjusts, one aspect of a valid attribute set; null leaves the set as it was
    // built.
    std::function<void(MI_VENC_ChnAttr_t *)> change;
    MI_U32 err;  // 0: accepted
};

// The valid starting point for every case, so that a refusal can be put down to what the case
// changed.
MI_VENC_ChnAttr_t ModuleAttr(MI_VENC_ModType_e codec) {
    simstream::StreamSettings s;
    s.codec = codec;
    s.width = 1920;
    s.height = 1080;
    s.gop = 60;
    s.bitRate = 4 * 1048576;
    return simstream::ChannelAttr(s);
}

// The system is started and ended around each case, so a channel left behind by a failed case
// cannot disturb the next one.
class VencAttrTest : public ::testing::TestWithParam<AttrCase> {
protected:
    void SetUp() override { ASSERT_EQ(MiSysInit(), MI_SUCCESS); }
    void TearDown() override { MiSysExit(); }
};

TEST_P(VencAttrTest, CreateAnswers) {
    const AttrCase &c = GetParam();
    MI_VENC_ChnAttr_t attr = ModuleAttr(c.codec);
    // Calling an empty std::function throws, so the cases without a change have to be skipped
    // here.
    if (c.change)
        c.change(&attr);
    const MI_S32 rc = MiVencCreateChannel(3, &attr);
    EXPECT_EQ(ErrNumber(rc), c.err) << std::hex << rc;
    // The error must carry the VENC module's number as well as the expected reason. Destroying the
    // channel then has to answer that it does not exist, which shows that the refused creation
    // left nothing behind.
    if (c.err != 0) {
        EXPECT_EQ(MI_ERR_MODULE(rc), static_cast<MI_U32>(MI_MODULE_ID_VENC));
        EXPECT_EQ(ErrNumber(MiVencDestroyChannel(3)), static_cast<MI_U32>(MI_ERR_UNEXIST));
    } else {
        EXPECT_EQ(MiVencDestroyChannel(3), MI_SUCCESS);
    }
}

// Values are picked so that one rule is broken at a time: a height of 62 is too small but even,
// and a maximum height of 720 is below the picture's 1080. The missing bit rate is -1 times
// 1048576, which wraps to 4293918720 in 32 bits.
const AttrCase kCases[] = {
    {"H264AsModuleBuildsIt", MI_VENC_MODTYPE_H264E, nullptr, 0},
    {"H265CbrAsModuleBuildsIt", MI_VENC_MODTYPE_H265E,
     [](MI_VENC_ChnAttr_t *a) {
         a->stRcAttr.eRcMode = MI_VENC_RC_MODE_H265CBR;
         // The same rate as ModuleAttr asks for, 4 * 1048576, given here in the field for constant
         // bit rate.
         a->stRcAttr.u32BitRate = 4194304;
     },
     0},
    {"JpegAsModuleBuildsIt", MI_VENC_MODTYPE_JPEGE, nullptr, 0},
    {"UnknownCodec", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.eType = static_cast<MI_VENC_ModType_e>(9); },
     MI_ERR_ILLEGAL_PARAM},
    {"ZeroWidth", MI_VENC_MODTYPE_H264E, [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32PicWidth = 0; },
     MI_ERR_ILLEGAL_PARAM},
    {"ZeroHeightJpeg", MI_VENC_MODTYPE_JPEGE,
     [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32PicHeight = 0; }, MI_ERR_ILLEGAL_PARAM},
    {"OddWidth", MI_VENC_MODTYPE_H265E, [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32PicWidth = 1281; },
     MI_ERR_ILLEGAL_PARAM},
    {"SmallerThanOneCodingTreeUnit", MI_VENC_MODTYPE_H265E,
     [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32PicHeight = 62; }, MI_ERR_ILLEGAL_PARAM},
    {"LargerThanMaximum", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32MaxPicHeight = 720; }, MI_ERR_ILLEGAL_PARAM},
    {"MinusOneSize", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32PicWidth = a->stVeAttr.u32MaxPicWidth = 0xFFFFFFFF; },
     MI_ERR_ILLEGAL_PARAM},
    {"RateControlOfOtherCodec", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.eRcMode = MI_VENC_RC_MODE_H265VBR; },
     MI_ERR_ILLEGAL_PARAM},
    {"FixedQpWithoutQp", MI_VENC_MODTYPE_H265E,
     [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.eRcMode = MI_VENC_RC_MODE_H265FIXQP; },
     MI_ERR_NOT_SUPPORT},
    {"ZeroFrameRate", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.u32SrcFrmRateNum = 0; }, MI_ERR_ILLEGAL_PARAM},
    {"ZeroGop", MI_VENC_MODTYPE_H265E, [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.u32Gop = 0; },
     MI_ERR_ILLEGAL_PARAM},
    {"MissingBitRate", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.u32MaxBitRate = static_cast<MI_U32>(-1) * 1048576u; },
     MI_ERR_ILLEGAL_PARAM},
    {"QpBoundsCrossed", MI_VENC_MODTYPE_H264E,
     [](MI_VENC_ChnAttr_t *a) {
         // Each bound is a legal H.264 QP (0 to 51) by itself; only their order is wrong.
         a->stRcAttr.u32MinQp = 40;
         a->stRcAttr.u32MaxQp = 30;
     },
     MI_ERR_ILLEGAL_PARAM},
    {"BFrames", MI_VENC_MODTYPE_H264E, [](MI_VENC_ChnAttr_t *a) { a->stVeAttr.u32BFrameNum = 2; },
     MI_ERR_NOT_SUPPORT},
    {"JpegQualityZero", MI_VENC_MODTYPE_JPEGE,
     [](MI_VENC_ChnAttr_t *a) { a->stRcAttr.u32Qfactor = 0; }, MI_ERR_ILLEGAL_PARAM},
};

INSTANTIATE_TEST_SUITE_P(Cases, VencAttrTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AttrCase> &info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and no duplicates.
                             return std::string(info.param.name);
                         });

// A plain TEST without the fixture, because the first call has to come before MiSysInit.
TEST(VencAttrCalls, RefusedBeforeTheSystemStartsAndOnBadChannels) {
    MI_VENC_ChnAttr_t attr = ModuleAttr(MI_VENC_MODTYPE_H264E);
    EXPECT_EQ(ErrNumber(MiVencCreateChannel(0, &attr)), static_cast<MI_U32>(MI_ERR_SYS_NOTREADY));
    ASSERT_EQ(MiSysInit(), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MiVencCreateChannel(64, &attr)), static_cast<MI_U32>(MI_ERR_INVALID_CHNID));
    EXPECT_EQ(ErrNumber(MiVencCreateChannel(0, nullptr)), static_cast<MI_U32>(MI_ERR_NULL_PTR));
    ASSERT_EQ(MiVencCreateChannel(0, &attr), MI_SUCCESS);
    // The channel from the line above is still there, and a second creation must not replace it.
    EXPECT_EQ(ErrNumber(MiVencCreateChannel(0, &attr)), static_cast<MI_U32>(MI_ERR_EXIST));
    MI_VENC_ParamJpeg_t jpeg{};
    // The channel encodes H.264, so the calls for JPEG parameters and for H.265 slices are refused
    // for their codec although their arguments are in order.
    EXPECT_EQ(ErrNumber(MiVencGetJpegParam(0, &jpeg)), static_cast<MI_U32>(MI_ERR_NOT_SUPPORT));
    MI_VENC_SliceSplit_t split{MI_TRUE, 4};
    EXPECT_EQ(ErrNumber(MiVencSetH265SliceSplit(0, &split)), static_cast<MI_U32>(MI_ERR_NOT_SUPPORT));
    // Now the setter fits the codec, so the refusal can only come from switching the split on with
    // zero rows.
    split.u32SliceRowCount = 0;
    EXPECT_EQ(ErrNumber(MiVencSetH264SliceSplit(0, &split)), static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(ErrNumber(MiVencSetInputSource(0, static_cast<MI_VENC_InputSrc_e>(3))),
              static_cast<MI_U32>(MI_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(MiVencSetInputSource(0, MI_VENC_INPUT_SRC_RING_HALF_FRAME), MI_SUCCESS);
    // Channel 1 was never created; channel 0 being there must not help it.
    EXPECT_EQ(ErrNumber(MiVencStartReceiving(1)), static_cast<MI_U32>(MI_ERR_UNEXIST));
    EXPECT_EQ(MiSysExit(), MI_SUCCESS);
    // The media system's end took the channel with it.
    ASSERT_EQ(MiSysInit(), MI_SUCCESS);
    // Had channel 0 survived the exit, this would answer MI_ERR_EXIST as above.
    EXPECT_EQ(MiVencCreateChannel(0, &attr), MI_SUCCESS);
    EXPECT_EQ(MiSysExit(), MI_SUCCESS);
}

}  // namespace
