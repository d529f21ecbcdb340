/*
 * Puts tables of texts through IsDottedIpv4, IsMacAddress and NetValueCheck and compares each
 * answer with the one written beside the text. The dotted table is also put to inet_pton, so a row
 * has to hold for both readers. A reason from NetValueCheck is then passed to NetValueRefusal,
 * which joins it with a member's name and value into one sentence. The tests leave no state
 * behind, so they can run in any order.
 */
#include "net_values.h"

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
    // Null is kept out of the table because the loop also hands each text to inet_pton, which
    // needs a string.
    EXPECT_FALSE(IsDottedIpv4(nullptr));
}

TEST(NetValuesTest, MacAddress)
{
    // A valid text is six pairs of hex digits and five colons, 17 characters. The rows with dashes
    // or a final "5g" also have 17, so length alone can't refuse them.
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

// The reason says what is wrong in words a user can act on; a text that is no
// address at all is told so, whatever numbers it holds.
TEST(NetValuesTest, ReasonsAndRefusals)
{
    struct Case {
        NetValueKind kind;
        const char *text;
        const char *reason;  // null: passes
    };
    // 999.1.1 holds a number above 255 but has only three parts, so it gets the plain reason;
    // 10.77.7.1000 has four parts and gets the one about 255.
    const Case cases[] = {
        {NET_VALUE_IPV4, "10.77.7.3", nullptr},
        {NET_VALUE_IPV4, "999.1.1.1", "is not an IPv4 address (a number above 255)"},
        {NET_VALUE_IPV4, "10.77.7.300", "is not an IPv4 address (a number above 255)"},
        {NET_VALUE_IPV4, "10.77.7.1000", "is not an IPv4 address (a number above 255)"},
        {NET_VALUE_IPV4, "10.77.3.002", "is not an IPv4 address (a number with a leading zero)"},
        {NET_VALUE_IPV4, "10.77.3", "is not an IPv4 address"},
        {NET_VALUE_IPV4, "999.1.1", "is not an IPv4 address"},
        {NET_VALUE_IPV4, "010.1.1.1 up", "is not an IPv4 address"},
        {NET_VALUE_IPV4, "", "is not an IPv4 address"},
        {NET_VALUE_IPV4, nullptr, "is missing"},
        {NET_VALUE_MAC, "02:00:00:77:00:02", nullptr},
        {NET_VALUE_MAC, "02-00-00-77-00-02", "is not a hardware address"},
        {NET_VALUE_MAC, nullptr, "is missing"},
    };
    for (const Case &c : cases) {
        const char *reason = NetValueCheck(c.kind, c.text);
        // EXPECT_STREQ takes two null pointers as equal, so rows that pass need no branch of their
        // own. The message swaps a null text for a word because a null char pointer must not be
        // streamed.
        EXPECT_STREQ(reason, c.reason) << (c.text != nullptr ? c.text : "(null)");
    }
    EXPECT_EQ(NetValueRefusal("ip", "10.77.7.300", NetValueCheck(NET_VALUE_IPV4, "10.77.7.300")),
              "ip '10.77.7.300' is not an IPv4 address (a number above 255)");
    // Without a value the sentence has no quoted part, just the name and the reason.
    EXPECT_EQ(NetValueRefusal("gateway", nullptr, "is missing"), "gateway is missing");
    EXPECT_STRNE(NetValueRule(NET_VALUE_IPV4), NetValueRule(NET_VALUE_MAC));
    // These two pin positions in kNetMembers, so reordering its entries can fail here.
    EXPECT_STREQ(kNetMembers[0].name, "ip");
    EXPECT_EQ(kNetMembers[3].kind, NET_VALUE_MAC);
}

} // namespace
