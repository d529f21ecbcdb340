// The simulated encoder's real-time budget: the effort level follows the time
// pictures take against the frame period, one step a tight second, back up only
// after several roomy ones; and every level's setting still gives streams that a
// decoder reads picture for picture.
#include <cstdio>
#include <string>
#include <vector>

#include "run_command.h"
#include "pattern_encoder.h"
#include "sim/encoders/venc_budget.h"
#include "venc_feed.h"

namespace {

using kes::test::RunCommand;
using std::chrono::microseconds;

// Whole seconds (windows) of pictures that each take the same time.
struct Stretch {
    int seconds;
    int usPerPicture;
};

struct BudgetCase {
    const char *name;
    MI_U32 fps;
    std::vector<Stretch> run;
    int effort;  // at the end
};

class EncodeBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(EncodeBudgetTest, EffortFollowsTheTimePicturesTake) {
    const BudgetCase &c = GetParam();
    misim::EncodeBudget budget;
    int changes = 0;
    int last = budget.Effort();
    for (const Stretch &s : c.run)
        for (int i = 0; i < s.seconds * static_cast<int>(c.fps); ++i) {
            const bool changed = budget.Record(microseconds(s.usPerPicture), c.fps);
            EXPECT_EQ(changed, budget.Effort() != last) << "picture " << i;
            changes += changed;
            last = budget.Effort();
            ASSERT_GE(budget.Effort(), 0);
            ASSERT_LE(budget.Effort(), misim::kLowestEffort);
        }
    EXPECT_EQ(budget.Effort(), c.effort);
}

// At 30 fps a picture may take 33.3 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeBudgetTest,
    ::testing::Values(
        BudgetCase{"RoomyStaysFull", 30, {{10, 6000}}, 0},
        BudgetCase{"OneTightSecondStepsDownOnce", 30, {{1, 31000}}, 1},
        BudgetCase{"SixtyPercentOfThePeriodIsNotTight", 30, {{1, 20000}}, 0},
        BudgetCase{"TightSecondsStopAtTheCheapest", 30, {{6, 40000}}, misim::kLowestEffort},
        BudgetCase{"FiveRoomySecondsStepBackUp", 30, {{1, 31000}, {5, 10000}}, 0},
        BudgetCase{"FourRoomySecondsAreNotEnough", 30, {{1, 31000}, {4, 10000}}, 1},
        BudgetCase{"AMiddlingSecondBreaksTheRoomyRun", 30,
                   {{1, 31000}, {4, 10000}, {1, 20000}, {4, 10000}}, 1},
        BudgetCase{"MiddlingSecondsHoldTheLevel", 30, {{1, 31000}, {20, 20000}}, 1},
        // A step up that is tight at once: the next waits ten roomy seconds.
        BudgetCase{"AStepUpThatDidNotFitWaitsTwiceAsLong", 30,
                   {{1, 31000}, {5, 10000}, {1, 31000}, {9, 10000}}, 1},
        BudgetCase{"AndThenStepsUp", 30, {{1, 31000}, {5, 10000}, {1, 31000}, {10, 10000}}, 0},
        BudgetCase{"TheWaitDoublesAgain", 30,
                   {{1, 31000}, {5, 10000}, {1, 31000}, {10, 10000}, {1, 31000}, {19, 10000}}, 1},
        // One that held for five seconds brings the wait back to five.
        BudgetCase{"AStepUpThatHeldShortensTheWaitAgain", 30,
                   {{1, 31000}, {5, 10000}, {1, 31000}, {10, 10000}, {6, 20000}, {1, 31000}, {5, 10000}},
                   0},
        BudgetCase{"TheWindowIsASecondAtAnyRate", 60, {{1, 15000}}, 1},
        BudgetCase{"NoRateNoChange", 0, {{1, 90000}}, 0}),
    [](const ::testing::TestParamInfo<BudgetCase> &info) { return std::string(info.param.name); });

// One stream of the test picture at each effort level, judged by FFmpeg.
struct EffortCase {
    const char *name;
    MI_VENC_ModType_e codec;
};

class EffortStreamTest : public ::testing::TestWithParam<EffortCase> {};

TEST_P(EffortStreamTest, EveryLevelDecodesPictureForPicture) {
    constexpr int kW = 352, kH = 288, kPictures = 30;
    const std::string file = "/tmp/venc_budget_" + std::to_string(getpid()) + ".es";
    for (int effort = 0; effort <= misim::kLowestEffort; ++effort) {
        SCOPED_TRACE("effort " + std::to_string(effort));
        misim::EncoderConfig cfg;
        cfg.codec = GetParam().codec;
        cfg.rcMode = cfg.codec == MI_VENC_MODTYPE_H265E ? MI_VENC_RC_MODE_H265VBR
                                                        : MI_VENC_RC_MODE_H264VBR;
        cfg.width = kW;
        cfg.height = kH;
        cfg.gop = 10;
        cfg.bitRate = 1000000;
        cfg.effort = effort;
        ventest::PatternEncoder enc(cfg);
        ASSERT_TRUE(enc.Ok());
        FILE *out = fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < kPictures; ++i) {
            std::vector<misim::EncodedUnit> units;
            ASSERT_TRUE(enc.Encode(static_cast<MI_U32>(i), i == 0, &units));
            for (const misim::EncodedUnit &u : units)
                fwrite(u.data, 1, u.length, out);
        }
        fclose(out);
        std::string gray;
        ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt",
                              "gray", "-"},
                             &gray),
                  0);
        remove(file.c_str());
        // A picture an encoder still holds back comes out with a later one; at the
        // cheapest level (two pictures in work) the last two may stay inside.
        const size_t size = kW * kH;
        ASSERT_GE(gray.size(), size * (kPictures - 2));
        for (size_t i = 0; i < gray.size() / size; ++i) {
            misim::TestPatternStamp stamp;
            ASSERT_TRUE(misim::ReadTestPattern(reinterpret_cast<const MI_U8 *>(gray.data()) + i * size,
                                               kW, kH, kW, 1, &stamp))
                << "picture " << i;
            EXPECT_EQ(stamp.frame, i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EffortStreamTest,
                         ::testing::Values(EffortCase{"H264", MI_VENC_MODTYPE_H264E},
                                           EffortCase{"H265", MI_VENC_MODTYPE_H265E}),
                         [](const ::testing::TestParamInfo<EffortCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
