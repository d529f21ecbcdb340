/*
 * Hands setup_network_info JSON texts that it must turn down, and checks the return code, the
 * captured standard output and the refusal it fills in. The rows run from absent members through
 * malformed values to well-formed ones that do not fit together or suit eth0. Each row gets its
 * own cJSON tree, which the test frees after the call.
 */
#include "network_setup.h"

#include <gtest/gtest.h>

namespace {

// Every refused netinfo returns -1 before any tool is started (nothing is printed),
// naming the first member refused, its value and why.
TEST(NetworkSetupTest, RefusesBeforeRunningAnythingAndSaysWhy)
{
    struct Case {
        const char *netinfo;
        const char *member;
        // Empty when the member is absent or is not a JSON string, since there is then no text to
        // quote.
        const char *value;
        const char *why;
    };
    const Case cases[] = {
        {R"("not an object")", "", "", "netinfo is missing"},
        {R"({"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})", "ip", "", "ip is missing"},
        {R"({"ip":"192.168.1.50","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})", "netmask", "", "netmask is missing"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","mac":"00:11:22:33:44:55"})", "gateway", "", "gateway is missing"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1"})", "mac", "", "mac is missing"},
        {R"({"ip":"10.77.7.300","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip", "10.77.7.300", "ip '10.77.7.300' is not an IPv4 address (a number above 255)"},
        {R"({"ip":"192.168.1","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip", "192.168.1", "ip '192.168.1' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0 up","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "netmask", "255.255.255.0 up", "netmask '255.255.255.0 up' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"-net","mac":"00:11:22:33:44:55"})",
         "gateway", "-net", "gateway '-net' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55;reboot"})",
         "mac", "00:11:22:33:44:55;reboot", "mac '00:11:22:33:44:55;reboot' is not a hardware address"},
        {R"({"ip":3232235826,"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip", "", "ip is missing"},
        {R"({"IP":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip", "", "ip is missing"},
        // Well-formed values that eth0 cannot take, the members judged together.
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"01:00:5E:00:00:01"})",
         "mac", "01:00:5E:00:00:01", "mac '01:00:5E:00:00:01' is a multicast (group) address: its first pair must be even"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"8.8.8.8","mac":"00:11:22:33:44:55"})",
         "gateway", "8.8.8.8", "gateway '8.8.8.8' is not inside the subnet of the address and netmask"},
        {R"({"ip":"192.168.1.50","netmask":"255.0.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "netmask", "255.0.255.0", "netmask '255.0.255.0' is not a netmask (its 1 bits must come first, then its 0 bits)"},
        {R"({"ip":"127.0.0.1","netmask":"255.0.0.0","gateway":"127.0.0.2","mac":"00:11:22:33:44:55"})",
         "ip", "127.0.0.1", "ip '127.0.0.1' is a loopback address (127.x.x.x)"},
    };
    for (const Case &c : cases) {
        cJSON *netinfo = cJSON_Parse(c.netinfo);
        // A row with a JSON typo would parse to null and take the path of the last check below
        // instead of its own, so the test stops here.
        ASSERT_NE(netinfo, nullptr) << c.netinfo;
        // Fresh for each row, so that text left by an earlier refusal cannot satisfy the checks.
        stNetRefusal_t refusal;
        testing::internal::CaptureStdout();
        // EXPECT rather than ASSERT: after a mismatch the capture must still be ended and the tree
        // freed.
        EXPECT_EQ(setup_network_info(netinfo, &refusal), -1) << c.netinfo;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.netinfo;
        EXPECT_EQ(refusal.member, c.member) << c.netinfo;
        EXPECT_EQ(refusal.value, c.value) << c.netinfo;
        EXPECT_EQ(refusal.why, c.why) << c.netinfo;
        cJSON_Delete(netinfo);
    }
    // A null tree is refused too, and the refusal argument may be left out.
    EXPECT_EQ(setup_network_info(nullptr), -1);
}

} // namespace
