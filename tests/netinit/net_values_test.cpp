/*
 * Holds the address checks to tables of accepted and refused texts, then feeds setup_network_info
 * JSON values that must be refused. The IPv4 table is also run through inet_pton, so a wrong
 * expectation in the table shows up as well as a wrong check. The setup cases go through cJSON
 * first, as the function takes a parsed value and not text.
 */
#include "net_values.h"
#include "network_setup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

struct ValueCase {
    const char *text;
    bool valid;
};

TEST(NetValuesTest, DottedIpv4)
{
    const ValueCase cases[] = {
        {"192.168.1.50", true},  {"0.0.0.0", true},        {"255.255.255.255", true},
        {"10.0.0.1", true},      {"192.168.1", false},     {"192.168.1.50.1", false},
        {"256.1.1.1", false},    {"1.1.1.999", false},     {"1.1.1.1000", false},
        {"192.168.01.5", false}, {"010.1.1.1", false},     {"1..1.1", false},
        {".1.1.1", false},       {"1.1.1.1.", false},      {"1.1.1.", false},
        {"", false},             {"1.1.1.1 ", false},      {" 1.1.1.1", false},
        {"+1.1.1.1", false},     {"-1.1.1.1", false},      {"1.1.1.0x1", false},
        {"a.b.c.d", false},      {"1.1.1.1;reboot", false}, {"1.1.1.1\n", false},
        {"0x7f.0.0.1", false},   {"2130706433", false},
    };
    in_addr addr;
    for (const ValueCase &c : cases) {
        EXPECT_EQ(IsDottedIpv4(c.text), c.valid) << '"' << c.text << '"';
        // The C library's strict reader agrees on every case.
        EXPECT_EQ(inet_pton(AF_INET, c.text, &addr) == 1, c.valid) << '"' << c.text << '"';
    }
    // Null is tried on IsDottedIpv4 alone, as inet_pton needs a real string.
    EXPECT_FALSE(IsDottedIpv4(nullptr));
}

TEST(NetValuesTest, MacAddress)
{
    // A good address is six pairs of hex digits in either case with five colons, 17 characters in
    // all. The forms with dashes and with a final g also have 17 characters, so length alone
    // cannot decide.
    const ValueCase cases[] = {
        {"00:11:22:33:44:55", true},   {"aa:BB:cc:DD:ee:FF", true},
        {"00:11:22:33:44", false},     {"00:11:22:33:44:55:66", false},
        {"00-11-22-33-44-55", false},  {"0:11:22:33:44:55", false},
        {"000:11:22:33:44:55", false}, {"00:11:22:33:44:5g", false},
        {"00:11:22:33:44:55:", false}, {"00:11:22:33:44:55 ", false},
        {"001122334455", false},       {"", false},
        {"00:11:22:33:44:5", false},   {"00:11:22:33::44:55", false},
    };
    for (const ValueCase &c : cases)
        EXPECT_EQ(IsMacAddress(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_FALSE(IsMacAddress(nullptr));
}

// Every rejected netinfo returns -1 before any tool is started (nothing printed).
TEST(NetValuesTest, SetupRejectsBeforeRunningAnything)
{
    const char *cases[] = {
        R"("not an object")",
        R"({"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","netmask":"255.255.255.0","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1"})",
        R"({"ip":"192.168.1","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","netmask":"255.255.255.0 up","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"-net","mac":"00:11:22:33:44:55"})",
        R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55;reboot"})",
        R"({"ip":3232235826,"netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
        R"({"IP":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})",
    };
    for (const char *text : cases) {
        cJSON *netinfo = cJSON_Parse(text);
        // A typing error in a case would give a null value, which is refused as well, so the case
        // would pass without testing its member.
        ASSERT_NE(netinfo, nullptr) << text;
        testing::internal::CaptureStdout();
        EXPECT_EQ(setup_network_info(netinfo), -1) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
        cJSON_Delete(netinfo);
    }
    EXPECT_EQ(setup_network_info(nullptr), -1);
}

} // namespace
