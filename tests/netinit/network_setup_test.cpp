/*
 * Pins down what setup_network_info tells the console when it refuses a netinfo. Each JSON text is
 * parsed, passed in with stdout captured, and must give -1 and exactly one line made of the reason
 * and a fixed ending. Comparing the whole output also proves that no tool was run through RunTool,
 * which would print a "cmd= " line.
 */
#include "network_setup.h"

#include <gtest/gtest.h>

namespace {

// Every refused netinfo returns -1 before any tool is started, and the console names
// the first member refused, its value and why.
TEST(NetworkSetupTest, RefusesBeforeRunningAnythingAndSaysWhy)
{
    struct Case {
        const char *netinfo;
        // The reason alone; the loop adds the ending common to all refusals.
        const char *says;
    };
    const Case cases[] = {
        {R"("not an object")", "netinfo is missing"},
        {R"({"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})", "ip is missing"},
        {R"({"ip":"192.168.1.50","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})", "netmask is missing"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","mac":"00:11:22:33:44:55"})", "gateway is missing"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1"})", "mac is missing"},
        {R"({"ip":"10.77.7.300","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip '10.77.7.300' is not an IPv4 address (a number above 255)"},
        {R"({"ip":"192.168.1","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip '192.168.1' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0 up","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "netmask '255.255.255.0 up' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"-net","mac":"00:11:22:33:44:55"})",
         "gateway '-net' is not an IPv4 address"},
        {R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55;reboot"})",
         "mac '00:11:22:33:44:55;reboot' is not a hardware address"},
        {R"({"ip":3232235826,"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip is missing"},
        {R"({"IP":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
         "ip is missing"},
    };
    for (const Case &c : cases) {
        cJSON *netinfo = cJSON_Parse(c.netinfo);
        // Without this stop, a text that does not parse would be passed on as null and be reported
        // as a missing netinfo.
        ASSERT_NE(netinfo, nullptr) << c.netinfo;
        testing::internal::CaptureStdout();
        EXPECT_EQ(setup_network_info(netinfo), -1) << c.netinfo;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.says) + ": network left as it was\n")
            << c.netinfo;
        cJSON_Delete(netinfo);
    }
    // A null pointer, which cJSON lookups return for an absent member, gives the same line as a
    // netinfo that is not an object.
    testing::internal::CaptureStdout();
    EXPECT_EQ(setup_network_info(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "netinfo is missing: network left as it was\n");
}

} // namespace
