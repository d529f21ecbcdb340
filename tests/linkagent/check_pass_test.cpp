// One pass of the media check thread: which checks run, and not before the daemon
// has built two control messages.
#include "check_thread.h"
#include "health_box.h"
#include "msg_seq.h"

#include <gtest/gtest.h>

namespace {

// Brings the message counter to n (at least 1) values handed out since its last
// wrap, wrapping it first when it is already past n.
void MessagesBuilt(uint16_t n)
{
    if (MsgSeqCurrent() > n) {
        while (MsgSeqCurrent() != 0xFFFF)
            MsgSeqNext();
        MsgSeqNext();
    }
    while (MsgSeqCurrent() < n)
        MsgSeqNext();
}

struct PassCase {
    const char *name;
    uint16_t messages;
    const char *listing;
    bool sensorReboots; // no sensor table
    bool captureSeen;   // the video input was read
    uint32_t vencFailures;
};

const PassCase kPasses[] = {
    {"before the second message", 1, "mediacast(250)\n", false, false, 0},
    {"no stored picture, no encoder", 2, "mediacast(250)\n", true, true, 0},
    {"no mediacast", 2, "linkagent(240)\n", true, false, 0},
    {"stored picture playing", 2, "mediacast(250)-+-{FILE_OUT_0}(251)\n", true, false, 0},
    // The capture is stopped while the unsupported picture plays: not a failure.
    {"unsupported picture playing", 2, "mediacast(250)-+-{FILE_OUT_1}(251)\n", true, false, 0},
    {"live picture", 5, "mediacast(250)-+-{VENC_OUT_0}(251)\n", true, true, 1},
};

// No table exists in the box: every check that runs fails.
TEST(CheckPass, RunsTheChecksTheListingCallsFor)
{
    for (const PassCase &c : kPasses) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        box.Listing(c.listing);
        MessagesBuilt(c.messages);
        MediaCheckState state;
        CheckPass(&state);
        EXPECT_EQ(box.recovery.events,
                  c.sensorReboots ? std::vector<std::string>{"reboot"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(state.captureSeen, c.captureSeen);
        EXPECT_EQ(state.vifFailures, 0u) << "the first reading of a capture counts neither way";
        EXPECT_EQ(state.vencFailures, c.vencFailures);
    }
}

const char kLive[] = "mediacast(250)-+-{VENC_OUT_0}(251)\n";
const char kStored[] = "mediacast(250)-+-{FILE_OUT_0}(251)\n";

// A sensor and an encoder at 30 frames a second, and a video input whose
// capture stopped: every reading of it is a failure unless it is ruled out.
void StoppedCapture(HealthBox *box)
{
    box->root.Write("proc/mi_modules/mi_sensor/mi_sensor0", "  pad   fps\n    0    30\n");
    box->root.Write("proc/mi_modules/mi_venc/mi_venc0", "  chn  Fps_1s\n    0  30\n");
    box->root.Write("proc/mi_modules/mi_vif/mi_vif0", "---- Idle port info ----\n");
}

// The capture is judged from its second reading on; a stored picture in between
// (an unplug and a plug) makes the next reading a first one again. A capture that
// stays failed reboots at its fifth failure in a row.
TEST(CheckPass, AReadingCountsOnlyWithinOneCapture)
{
    HealthBox box;
    StoppedCapture(&box);
    MessagesBuilt(2);
    MediaCheckState state;
    const char *const passes[] = {kLive, kLive, kLive, kStored, kLive, kLive, kLive,
                                  kLive, kLive, kLive};
    std::vector<uint32_t> failures;
    for (const char *listing : passes) {
        box.Listing(listing);
        CheckPass(&state);
        failures.push_back(state.vifFailures);
    }
    EXPECT_EQ(failures, (std::vector<uint32_t>{0, 1, 2, 2, 2, 3, 4, 0, 1, 2}));
    EXPECT_EQ(box.recovery.events, std::vector<std::string>{"reboot"});
}

// The source goes while the table is read: the listing after the failed reading
// shows a stored picture, so the reading counts neither way.
TEST(CheckPass, AFailedReadingAsTheSourceGoesIsNotCounted)
{
    HealthBox box;
    StoppedCapture(&box);
    // The stand-in lists listing.N at its Nth call, listing.txt after them.
    box.root.Write("bin/pstree", "#!/bin/sh\n"
                                 "n=$(($(cat \"$BOX_ROOT/calls\" 2>/dev/null || echo 0) + 1))\n"
                                 "echo $n > \"$BOX_ROOT/calls\"\n"
                                 "cat \"$BOX_ROOT/listing.$n\" 2>/dev/null || cat \"$BOX_ROOT/listing.txt\"\n");
    box.Listing(kLive);
    MessagesBuilt(2);
    MediaCheckState state;
    CheckPass(&state); // calls 1 and 2: the first reading
    CheckPass(&state); // calls 3 to 5: a failure, confirmed
    EXPECT_EQ(state.vifFailures, 1u);
    box.root.Write("listing.7", kStored);
    CheckPass(&state); // call 6 expects the capture; call 7 shows the stored picture
    EXPECT_EQ(state.vifFailures, 1u);
    EXPECT_TRUE(box.recovery.events.empty());
}

} // namespace
