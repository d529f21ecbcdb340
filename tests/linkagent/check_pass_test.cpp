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
    uint32_t vifFailures, vencFailures;
};

const PassCase kPasses[] = {
    {"before the second message", 1, "", false, 0, 0},
    {"no stored picture, no encoder", 2, "", true, 1, 0},
    {"stored picture playing", 2, "{FILE_OUT_0}(251)\n", true, 0, 0},
    // The capture is stopped while the unsupported picture plays: not a failure.
    {"unsupported picture playing", 2, "{FILE_OUT_1}(251)\n", true, 0, 0},
    {"live picture", 5, "{VENC_OUT_0}(251)\n", true, 1, 1},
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
        EXPECT_EQ(state.vifFailures, c.vifFailures);
        EXPECT_EQ(state.vencFailures, c.vencFailures);
    }
}

} // namespace
