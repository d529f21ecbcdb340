// The process scan and the application check over "pstree -p" listings.
#include "app_restart.h"
#include "health_box.h"
#include "process_scan.h"

#include <gtest/gtest.h>

namespace {

// What pstree -p shows of a box that streams the encoder's output.
const char kEncoding[] = "init(1)-+-boa(201)\n"
                         "        |-linkagent(230)---{check_vif}(240)\n"
                         "        `-mediacast(250)-+-{RtpSessionAccept}(253)\n"
                         "                         |-{VENC_OUT_0}(251)\n"
                         "                         `-{RtpSendMedia}(252)\n";

// One scan: the status and media kind passed in, and what both must hold afterwards. The kind is
// an input too, because the caller keeps it from one scan to the next.
struct ScanCase {
    const char *name;
    const char *listing;
    uint16_t before;
    uint8_t kindBefore;
    uint16_t after;
    uint8_t kindAfter;
};

// The first row adds up as 0x0001 | 0x0014 for the boa line | 0x00C8 for RtpSendMedia once
// VENC_OUT_0 has set kind 2, giving 0x00DD. A completed media path ends the scan: with kind 1
// carried in, the boa line after RtpSendMedia adds no 0x0014.
const ScanCase kScans[] = {
    {"web server and encoder path", kEncoding, 0x0001, 0, 0x00DD, 2},
    {"rtsp before any media thread ends the scan",
     "init(1)-+-mediacast(250)-+-{rtsp}(251)\n"
     "        |                `-{FILE_OUT_0}(252)\n"
     "        `-boa(201)\n",
     0x0001, 0, 0x0001, 0},
    {"file output then rtsp",
     "mediacast(250)-+-{FILE_OUT_0}(251)\n               `-{rtsp}(252)\n", 0, 0, 0x00C8, 1},
    // The unsupported picture is a running media path as much as the no-signal one.
    {"unsupported picture's output then rtsp",
     "mediacast(250)-+-{FILE_OUT_1}(251)\n               `-{rtsp}(252)\n", 0, 0, 0x00C8, 1},
    {"the later media thread wins",
     "{FILE_OUT_0}(251)\n{VENC_OUT_0}(252)\n", 0, 0, 0, 2},
    {"RtpSendMedia without a media kind reads on",
     "{RtpSendMedia}(252)\nboa(201)\n", 0, 0, 0x0014, 0},
    {"the media kind of an earlier scan counts",
     "{RtpSendMedia}(252)\nboa(201)\n", 0, 1, 0x00C8, 1},
    {"bits are never cleared", "boa(201)\n", 0x00DD, 2, 0x00DD, 2},
    {"empty listing", "", 0x0001, 0, 0x0001, 0},
};

TEST(ProcessScan, SetsTheBitsOfWhatIsListed)
{
    for (const ScanCase &c : kScans) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        box.Listing(c.listing);
        uint16_t status = c.before;
        uint8_t kind = c.kindBefore;
        // The return value repeats the updated status, so both are held to the same number.
        EXPECT_EQ(ScanProcessList(&status, &kind), c.after);
        EXPECT_EQ(status, c.after);
        EXPECT_EQ(kind, c.kindAfter);
        EXPECT_EQ(box.root.Read("pstree.calls"), "-p -t -l\n");  // the host board names threads
    }
}

TEST(ProcessScan, ListingFailuresLeaveTheStatus)
{
    {
        HealthBox box;
        box.NoListing();
        uint16_t status = 0x0001;
        uint8_t kind = 0;
        EXPECT_EQ(ScanProcessList(&status, &kind), -1);
        EXPECT_EQ(status, 0x0001);
        // These two report a failed listing as -2, since -1 from ProcessListed already means the
        // text is not listed.
        EXPECT_EQ(ListedApps(), -2);
        EXPECT_EQ(ProcessListed("boa"), -2);
        uint8_t bootNoticeSent = 1;
        EXPECT_EQ(CheckApps(&bootNoticeSent), -2);
        // Without a listing nothing is known to be missing, so no program may be started and no
        // reboot set off.
        EXPECT_TRUE(box.recovery.events.empty());
    }
    {
        HealthBox box;
        box.Listing(kEncoding);
        box.KilledListing();
        uint16_t status = 0x0001;
        uint8_t kind = 0;
        EXPECT_EQ(ScanProcessList(&status, &kind), -1);
        // kEncoding would turn 0x0001 into 0x00DD; a failed scan must leave none of those bits
        // behind.
        EXPECT_EQ(status, 0x0001);
    }
}

// A listing far beyond a pipe's buffer, left at its first lines, is still a good one.
TEST(ProcessScan, ListingLeftEarlyIsGood)
{
    HealthBox box;
    std::string listing = "boa(201)\n{VENC_OUT_0}(251)\n{RtpSendMedia}(252)\n";
    // About 491,000 bytes, well over the 64 KiB a Linux pipe holds by default, so the writer is
    // still busy when the scan stops at the third line. Its broken pipe must not count as a failed
    // listing.
    for (int i = 0; i < 20000; i++)
        listing += "        |-sleeper(" + std::to_string(1000 + i) + ")\n";
    box.Listing(listing);
    uint16_t status = 0;
    uint8_t kind = 0;
    EXPECT_EQ(ScanProcessList(&status, &kind), 0x00DC);
}

TEST(ProcessListed, FindsText)
{
    HealthBox box;
    box.Listing(kEncoding);
    EXPECT_EQ(ProcessListed("VENC_OUT_0"), 0);
    EXPECT_EQ(ProcessListed("FILE_OUT_0"), -1);
    // A null name gives the same -2 as a failed listing, not the -1 of an absent one.
    EXPECT_EQ(ProcessListed(nullptr), -2);
}

struct AppsCase {
    const char *name;
    const char *listing;
    int set;
};

// Each line adds at most one bit, by the first rule it meets: boa 1, mediacast 2, a media output
// thread 4, rtsp or RtpSendMedia 8. So FILE_OUT_0 on mediacast's own line counts as 2, and with
// RtpSendMedia below it the sum is 10, not 14.
const AppsCase kApps[] = {
    {"everything", kEncoding, 15},
    {"first rule of a line only", "boa(1)---mediacast(2)---{VENC_OUT_0}(3)---{rtsp}(4)\n", 1},
    // pstree puts a program's first thread on the program's own line.
    {"first thread on the program's line",
     "mediacast(250)-+-{FILE_OUT_0}(251)\n               `-{RtpSendMedia}(252)\n", 10},
    {"file output and rtsp threads", "{FILE_OUT_0}(1)\n{rtsp}(2)\n", 12},
    {"unsupported picture's output", "{FILE_OUT_1}(1)\n{RtpSendMedia}(2)\n", 12},
    {"nothing", "init(1)\n", 0},
};

TEST(ListedApps, OneBitPerLine)
{
    for (const AppsCase &c : kApps) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        box.Listing(c.listing);
        EXPECT_EQ(ListedApps(), c.set);
    }
}

} // namespace
