// When the network counts as ready, and which client the probe asks.
#include "network_ready.h"

#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the readiness rules first with scripted probe answers, then the client probe that supplies
// real ones. A step takes the link state and a callable, which it runs only when it needs an
// answer; 0 means reachable and a negative result is a failure. The probe picks its client from a
// list file in the box root, starting from an index that Start sets and that stays between calls.
// One test joins the two, letting repeated probe failures make the network ready.
struct Step {
    int link;      // 0 up
    int probe;     // what the probe answers, when it is asked
    bool asked;    // whether the probe ran
    bool ready;    // NetReady afterwards
};

// One NetReadiness lives through all the steps, so each step builds on the readiness and failure
// count left by those before it. For a step that isn't asked, the scripted answer has no effect.
void RunSteps(const char *name, int limit, const std::vector<Step> &steps)
{
    NetReadiness r;
    r.probeLimit = (uint8_t)limit;
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < steps.size(); i++) {
        bool asked = false;
        NetReadinessStep(&r, steps[i].link, [&] {
            asked = true;
            return steps[i].probe;
        });
        EXPECT_EQ(asked, steps[i].asked) << name << " step " << i;
        EXPECT_EQ(bool(r.netReady), steps[i].ready) << name << " step " << i;
    }
    testing::internal::GetCapturedStdout();
}

// The limit makes the network ready without any reply, and -1 and -2 count alike. A success
// doesn't clear the count: in the last case one failure, a success and an outage leave it at 1, so
// two more failures reach the limit of 3.
TEST(NetReadiness, Rules)
{
    RunSteps("a reply makes it ready at once", 3, {{0, 0, true, true}, {0, 0, false, true}});
    RunSteps("the limit of failures makes it ready", 3,
             {{0, -1, true, false}, {0, -2, true, false}, {0, -1, true, true}});
    // Both 1 and 2 count as link down. Readiness is lost at once, and the probe has to be asked
    // again when the link returns.
    RunSteps("link down clears it and asks nothing", 1,
             {{0, 0, true, true}, {1, 0, false, false}, {2, 0, false, false},
              {0, 0, true, true}});
    // The outage keeps the first failure, so the next one is already the second and reaches the
    // limit.
    RunSteps("link down between failures", 2,
             {{0, -1, true, false}, {1, 0, false, false}, {0, -1, true, true}});
    // Failures count across outages: the counter is reset only at the limit.
    RunSteps("left-over failures count", 3,
             {{0, -1, true, false}, {0, 0, true, true}, {1, 0, false, false},
              {0, -1, true, false}, {0, -1, true, true}});
}

class ClientProbeTest : public ::testing::Test {
protected:
    // Keeps the printed text, because that is how the tests see whether a ping was run: its
    // command line is printed after "cmd is".
    int Probe(const char *own)
    {
        testing::internal::CaptureStdout();
        int result = probe_.ProbeNextClient(own);
        out_ = testing::internal::GetCapturedStdout();
        return result;
    }
    void Start()
    {
        testing::internal::CaptureStdout();
        probe_.Start();
        out_ = testing::internal::GetCapturedStdout();
    }

    TempBoxRoot box_{TempBoxRoot::Enter};
    ClientProbe probe_;
    std::string out_;
};

// The index counts from 0, so three entries give 2, and a missing list gives 0. A second Start
// reads the list again.
TEST_F(ClientProbeTest, StartsAtTheLastEntry)
{
    Start();
    EXPECT_EQ(probe_.index(), 0) << "no list";
    EXPECT_NE(out_.find("get ping ip num=0\n"), std::string::npos) << out_;
    box_.Write("/customer/client_ip_list.ini",
               "? (10.0.0.1) at 00:11:22:33:44:55 [ether] on eth0\n"
               "? (10.0.0.2) at 00:11:22:33:44:56 [ether] on eth0\n"
               "? (10.0.0.3) at 00:11:22:33:44:57 [ether] on eth0\n");
    Start();
    EXPECT_EQ(probe_.index(), 2);
    EXPECT_NE(out_.find("get ping ip num=2\n"), std::string::npos) << out_;
}

// A list that exists but names nobody gives 0, the same as a reply, so it makes the network ready
// at once. A missing list gives -1 instead and only counts towards the limit.
TEST_F(ClientProbeTest, ListWithoutEntriesCountsAsReachableWithoutAPing)
{
    box_.Write("/customer/client_ip_list.ini", "Address HWtype HWaddress Flags Mask Iface\n");
    EXPECT_EQ(Probe("10.0.0.9"), 0);
    EXPECT_NE(out_.find("not find ip\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("cmd is"), std::string::npos) << out_;
}

TEST_F(ClientProbeTest, MissingListIsAFailedProbe)
{
    EXPECT_EQ(Probe("10.0.0.9"), -1);
}

// Both entries are passed over, the loopback one and the box's own address. The search ends with
// the index back at 1, where Start put it, so later calls behave the same.
TEST_F(ClientProbeTest, OnlyOwnAndLoopbackEntriesGiveMinusTwoEveryTime)
{
    box_.Write("/customer/client_ip_list.ini",
               "? (127.0.0.1) at 00:00:00:00:00:00 [ether] on lo\n"
               "? (10.0.0.9) at 00:11:22:33:44:55 [ether] on eth0\n");
    Start();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Probe("10.0.0.9"), -2) << i;
        EXPECT_EQ(probe_.index(), 1) << i;
        EXPECT_EQ(out_.find("cmd is"), std::string::npos) << out_;
    }
    // With a probe limit of 3 the network is ready at the third duty pass.
    NetReadiness r;
    r.probeLimit = 3;
    testing::internal::CaptureStdout();
    // Readiness is checked before each step, so the loop proves that two failures aren't enough
    // and the third is.
    for (int pass = 1; pass <= 3; pass++) {
        EXPECT_FALSE(r.netReady) << pass;
        NetReadinessStep(&r, 0, [&] { return probe_.ProbeNextClient("10.0.0.9"); });
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.netReady);
}

// Start leaves the index at 2, and the list then shrinks to one entry. The failed probe lowers the
// index by one, to 1, rather than jumping to the only entry at 0.
TEST_F(ClientProbeTest, AnIndexPastAShrunkListFailsAndMovesDown)
{
    box_.Write("/customer/client_ip_list.ini",
               "? (10.0.0.1) at 00:11:22:33:44:55 [ether] on eth0\n"
               "? (10.0.0.2) at 00:11:22:33:44:56 [ether] on eth0\n"
               "? (10.0.0.3) at 00:11:22:33:44:57 [ether] on eth0\n");
    Start();
    box_.Write("/customer/client_ip_list.ini",
               "? (10.0.0.9) at 00:11:22:33:44:55 [ether] on eth0\n");
    EXPECT_EQ(Probe("10.0.0.9"), -1);
    EXPECT_EQ(probe_.index(), 1);
    EXPECT_EQ(out_.find("cmd is"), std::string::npos) << "nobody to ask: " << out_;
}

} // namespace
