/*
 * Writes the distance mode as a one-line shell script, compares the file byte for byte and reads
 * the mode back. Later cases put scripts in place by hand to show what the reader accepts.
 */
#include "distance_mode.h"

#include "box_root.h"

namespace {

const char kScript[] = "customer/DistanceMode.sh";

class DistanceModeTest : public BoxRootTest {};

TEST_F(DistanceModeTest, WritesOneLineAndReadsItBack)
{
    // Mode 0 gives speed 100; 1, 7 and -1 give speed 10, so 7 and -1 read back as 1.
    struct Case {
        int mod;
        const char *line;
        int read;
    } cases[] = {
        {1, "./ethtool-strip -s eth0 speed 10 duplex full\n", 1},
        {0, "./ethtool-strip -s eth0 speed 100 duplex full\n", 0},
        {7, "./ethtool-strip -s eth0 speed 10 duplex full\n", 1},
        {-1, "./ethtool-strip -s eth0 speed 10 duplex full\n", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WriteDistanceMode(c.mod), 0);
        EXPECT_EQ(Read(kScript), c.line) << c.mod;
        EXPECT_EQ(ReadDistanceMode(), c.read) << c.mod;
    }
}

TEST_F(DistanceModeTest, OnlyTheFirstLineCounts)
{
    EXPECT_EQ(ReadDistanceMode(), 0);  // no script
    Write(kScript, "#!/bin/sh\n./ethtool-strip -s eth0 speed 10 duplex full\n");
    EXPECT_EQ(ReadDistanceMode(), 0);
    Write(kScript, "cd /customer && ./ethtool-strip -s eth0 speed 10 duplex full");
    EXPECT_EQ(ReadDistanceMode(), 1);
    // The first line is read up to 199 characters.
    Write(kScript, std::string(160, ' ') + "./ethtool-strip -s eth0 speed 10 duplex full\n");
    // The command has 44 characters and would end at 204, so the cut at 199 drops its last word
    // and the mode reads as 0.
    EXPECT_EQ(ReadDistanceMode(), 0);
}

} // namespace
