// The HDCP change flag folded into the status word.
#include "hdcp_change.h"

#include <gtest/gtest.h>

namespace {

// HandleHdcpChange reads a segment that mediacast fills in and updates the caller's status word. A
// flag of 1 is consumed: the call returns 1 and clears the flag, but keeps the segment's status.
// Status 1 clears bit 0 and sets bit 1, so 0x0003 becomes 0x0002; other values do the reverse.
TEST(HdcpChange, StatusOneSwapsTheHdcpBitsAndOtherValuesSwapThemBack)
{
    const struct {
        uint16_t before;
        uint8_t status;
        uint16_t after;
    } cases[] = {
        {0x00DD, 1, 0x00DE}, {0x00DE, 0, 0x00DD}, {0x00DE, 2, 0x00DD},
        {0x0001, 1, 0x0002}, {0x0003, 1, 0x0002}, {0x0003, 0, 0x0001},
    };
    for (const auto &c : cases) {
        HdcpStatusSegment segment = {1, c.status};
        uint16_t status = c.before;
        EXPECT_EQ(HandleHdcpChange(&segment, &status), 1);
        EXPECT_EQ(status, c.after) << std::hex << c.before << " " << int(c.status);
        EXPECT_EQ(segment.changed, 0);
        EXPECT_EQ(segment.status, c.status) << "the status is mediacast's";
    }
}

TEST(HdcpChange, NoFlagNoSegmentNoChange)
{
    // A flag of 2 or 255 counts as no change, just like 0, and is left in place.
    for (uint8_t flag : {0, 2, 255}) {
        HdcpStatusSegment segment = {flag, 1};
        uint16_t status = 0x00DD;
        EXPECT_EQ(HandleHdcpChange(&segment, &status), 0);
        EXPECT_EQ(status, 0x00DD);
        EXPECT_EQ(segment.changed, flag);
    }
    uint16_t status = 0x00DD;
    EXPECT_EQ(HandleHdcpChange(nullptr, &status), 0);
}

} // namespace
