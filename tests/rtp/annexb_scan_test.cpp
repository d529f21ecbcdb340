// The scan of Annex B streams into NAL units, and the cut into the encoder's
// frames built on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "access_units.h"
#include "annexb_scan.h"

namespace {

// Each unit as "prefix,begin,end".
std::vector<std::string> Units(const std::vector<uint8_t> &s)
{
    std::vector<std::string> units;
    AnnexBUnit u;
    for (size_t from = 0; AnnexBNextUnit(s.data(), from, s.size(), &u); from = u.end)
        units.push_back(std::to_string(u.prefix) + "," + std::to_string(u.begin) + "," +
                        std::to_string(u.end));
    return units;
}

TEST(AnnexBScan, UnitsBetweenStartCodes)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        std::vector<std::string> units;
    } cases[] = {
        {"4-byte, then 3-byte codes",
         {0, 0, 0, 1, 0x40, 0xAA, 0, 0, 1, 0x42, 0xBB, 0xBC},
         {"0,4,6", "6,9,12"}},
        {"the 4-byte code's zero is no unit's", {0, 0, 1, 0x26, 0, 0, 0, 1, 0x02}, {"0,3,4", "4,8,9"}},
        {"trailing zero bytes belong to no unit", {0, 0, 1, 0x26, 0xAA, 0, 0, 0, 0, 0, 1, 0x02},
         {"0,3,5", "7,11,12"}},
        {"zeros at the very end stay in the last unit", {0, 0, 1, 0x26, 0xAA, 0, 0}, {"0,3,7"}},
        {"a code that ends the data gives an empty unit", {0, 0, 1, 0x26, 0xAA, 0, 0, 0, 1},
         {"0,3,5", "5,9,9"}},
        {"two codes in a row give an empty unit", {0, 0, 1, 0, 0, 1, 0x02}, {"0,3,3", "3,6,7"}},
        {"00 01 and 00 00 02 are data", {0, 0, 1, 0x26, 0, 1, 0, 0, 2, 0x01}, {"0,3,10"}},
        {"bytes before the first code belong to no unit", {0xFF, 0xFF, 0, 0, 0, 1, 0x26}, {"2,6,7"}},
        {"no start code", {0, 0, 0, 0, 0x26, 0x01, 0, 1}, {}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Units(c.stream), c.units) << c.name;
}

TEST(AnnexBScan, FindsTheCodeAfterAnOffset)
{
    const std::vector<uint8_t> s = {0, 0, 1, 0x26, 0, 0, 1, 0x02, 0x03};
    EXPECT_EQ(AnnexBFindStartCode(s.data(), 0, s.size()), 0u);
    EXPECT_EQ(AnnexBFindStartCode(s.data(), 1, s.size()), 4u);
    EXPECT_EQ(AnnexBFindStartCode(s.data(), 5, s.size()), s.size());
    // A code that the length cuts off is no code.
    EXPECT_EQ(AnnexBFindStartCode(s.data(), 1, 6), 6u);
}

// H.264 as x264 writes it: an access unit delimiter (2 bytes) and parameter sets
// open a frame; the second slice of a picture does not.
TEST(AccessUnitCut, FramesOpenAtPrefixesAndFirstSlices)
{
    const std::vector<uint8_t> s = {
        0, 0, 0, 1, 0x09, 0xF0,              // delimiter
        0, 0, 0, 1, 0x67, 0x42, 0x00,        // SPS
        0, 0, 1, 0x65, 0x88, 0x11,           // IDR slice, first
        0, 0, 1, 0x65, 0x08, 0x22,           // IDR slice, second
        0, 0, 0, 1, 0x09, 0xF0,              // next picture's delimiter
        0, 0, 1, 0x41, 0x9A, 0x33,           // P slice
    };
    const std::vector<AccessUnit> units = SplitAccessUnits(s, false);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].offset, 0u);
    EXPECT_EQ(units[0].length, 25u);
    EXPECT_EQ(units[1].offset, 25u);
    EXPECT_EQ(units[1].length, s.size() - 25u);

    // H.265: a VPS opens the frame, a slice without first_slice_segment_in_pic_flag does not.
    const std::vector<uint8_t> h = {
        0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x11,  // IDR, first segment
        0, 0, 1, 0x26, 0x01, 0x2F, 0x22,     // IDR, later segment
        0, 0, 0, 1, 0x40, 0x01, 0x0C,        // VPS
        0, 0, 1, 0x02, 0x01, 0xD0, 0x33,     // TRAIL_R, first segment
    };
    const std::vector<AccessUnit> hevc = SplitAccessUnits(h, true);
    ASSERT_EQ(hevc.size(), 2u);
    EXPECT_EQ(hevc[0].length, 15u);
    EXPECT_EQ(hevc[1].offset, 15u);
}

} // namespace
