// The table of modules: the type words, module ids and bind capabilities that the
// box's pipeline descriptions and the media library count on, written out here as
// the numbers they are.
#include "module_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The two maps are compared whole, so a word that is missing, extra or renumbered fails alike.
TEST(ModuleTableTest, TypeWordsNameTheModuleClasses)
{
    const std::map<std::string, int> expected = {
        {"VENC", 2}, {"AI", 4}, {"VIF", 6}, {"VPE", 7}, {"SNR", 27}, {"RTP", 38}, {"FILE", 42},
    };
    EXPECT_EQ(ModuleTypeWords(), expected);
}

TEST(ModuleTableTest, BindCapabilitiesAndSenders)
{
    // Ids with no capability bits and no sender are listed too, because the row count below has to
    // match this list.
    const struct {
        int modId;
        unsigned int bits;
        SenderKind sender;
    } cases[] = {
        {2, 11, SENDER_ENCODED_STREAM}, {4, 8, SENDER_AUDIO_FRAME}, {5, 2, SENDER_NONE},
        {6, 12, SENDER_RAW_FRAME},      {7, 15, SENDER_RAW_FRAME},  {8, 14, SENDER_RAW_FRAME},
        {12, 15, SENDER_RAW_FRAME},     {14, 15, SENDER_RAW_FRAME}, {15, 7, SENDER_NONE},
        {23, 15, SENDER_RAW_FRAME},     {27, 0, SENDER_NONE},       {33, 0, SENDER_NONE},
        {34, 0, SENDER_NONE},           {35, 0, SENDER_NONE},       {37, 10, SENDER_NONE},
        {38, 0, SENDER_NONE},           {39, 2, SENDER_NONE},       {40, 10, SENDER_NONE},
        {41, 2, SENDER_NONE},           {42, 10, SENDER_NONE},      {43, 2, SENDER_NONE},
        {44, 2, SENDER_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("module id " + std::to_string(c.modId));
        const stModuleRow_t *row = FindModuleRow(c.modId);
        // A missing row ends the test here, before the lines below would read through the null
        // pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->bindBits, c.bits);
        EXPECT_EQ(row->sender, c.sender);
    }
    // The loop can't notice a row that has no case; comparing the counts does, so a new row in the
    // table needs a new case here.
    EXPECT_EQ(sizeof(kModuleRows) / sizeof(kModuleRows[0]), sizeof(cases) / sizeof(cases[0]));
    // Id 3 falls in the gap between 2 and 4, and -1 lies below them all; both must give null
    // rather than a neighbouring row.
    EXPECT_EQ(FindModuleRow(3), nullptr);
    EXPECT_EQ(FindModuleRow(-1), nullptr);
}

}  // namespace
