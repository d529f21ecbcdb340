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

// Each member judged as eth0 would take it, beside the others. Every case changes
// one member of a good setting and says what each member's check answers then: a
// relation is told at the member it makes wrong, and a member that is bad on its
// own is not held against the others.
TEST(NetValuesTest, SettingsThatEth0CanTake)
{
    const char kNotInSubnet[] = "is not inside the subnet of the address and netmask";
    const char kNetwork[] = "is the network address of its subnet (its host part is all 0 bits)";
    const char kBroadcastOfSubnet[] = "is the broadcast address of its subnet (its host part is all 1 bits)";
    const char kNotNetmask[] = "is not a netmask (its 1 bits must come first, then its 0 bits)";
    const char kNoHosts[] = "is /31 or /32, a subnet without room for hosts";
    struct Case {
        NetMember member;  // the member changed
        const char *value;
        const char *reasons[NET_MEMBER_COUNT];  // ip, netmask, gateway, mac; null: passes
    };
    const Case cases[] = {
        // The good setting itself, and others the box takes.
        {NET_IP, "192.168.1.50", {}},
        {NET_IP, "192.168.1.1", {}},  // its own gateway: a LAN without a router
        {NET_IP, "192.168.1.254", {}},
        {NET_NETMASK, "255.255.0.0", {}},
        {NET_NETMASK, "128.0.0.0", {}},  // /1
        {NET_GATEWAY, "192.168.1.254", {}},
        {NET_MAC, "02:00:00:00:00:01", {}},  // locally administered
        {NET_MAC, "FE:FF:FF:FF:FF:FF", {}},
        // Addresses no host can have.
        {NET_IP, "0.0.0.0", {"is the zero address"}},
        {NET_IP, "127.0.0.1", {"is a loopback address (127.x.x.x)"}},
        {NET_IP, "224.0.0.1", {"is a multicast address (224.x.x.x to 239.x.x.x)"}},
        {NET_IP, "239.255.255.250", {"is a multicast address (224.x.x.x to 239.x.x.x)"}},
        {NET_IP, "255.255.255.255", {"is the broadcast address"}},
        {NET_IP, "192.168.1.0", {kNetwork}},
        {NET_IP, "192.168.1.255", {kBroadcastOfSubnet}},
        // An address elsewhere moves the subnet away from the gateway.
        {NET_IP, "192.168.9.50", {nullptr, nullptr, kNotInSubnet}},
        {NET_IP, "10.77.4.300", {"is not an IPv4 address (a number above 255)"}},
        // Netmasks.
        {NET_NETMASK, "255.0.255.0", {nullptr, kNotNetmask}},
        {NET_NETMASK, "255.255.255.1", {nullptr, kNotNetmask}},
        {NET_NETMASK, "0.255.255.255", {nullptr, kNotNetmask}},
        {NET_NETMASK, "0.0.0.0", {nullptr, "is /0, a netmask without a subnet"}},
        {NET_NETMASK, "255.255.255.254", {nullptr, kNoHosts}},
        {NET_NETMASK, "255.255.255.255", {nullptr, kNoHosts}},
        // A narrower subnet (/26: .0 to .63) still holds the gateway; a /30 (.48 to
        // .51, the smallest with two hosts) no longer does.
        {NET_NETMASK, "255.255.255.192", {}},
        {NET_NETMASK, "255.255.255.252", {nullptr, nullptr, kNotInSubnet}},
        // Gateways.
        {NET_GATEWAY, "8.8.8.8", {nullptr, nullptr, kNotInSubnet}},
        {NET_GATEWAY, "192.168.9.1", {nullptr, nullptr, kNotInSubnet}},
        {NET_GATEWAY, "192.168.1.50", {}},  // the box's own address
        {NET_GATEWAY, "192.168.1.0", {nullptr, nullptr, kNetwork}},
        {NET_GATEWAY, "192.168.1.255", {nullptr, nullptr, kBroadcastOfSubnet}},
        {NET_GATEWAY, "0.0.0.0", {nullptr, nullptr, "is the zero address"}},
        {NET_GATEWAY, "224.0.0.1", {nullptr, nullptr, "is a multicast address (224.x.x.x to 239.x.x.x)"}},
        {NET_GATEWAY, "", {nullptr, nullptr, "is not an IPv4 address"}},
        // Hardware addresses the kernel refuses.
        {NET_MAC, "00:00:00:00:00:00", {nullptr, nullptr, nullptr, "is the zero address"}},
        {NET_MAC, "FF:FF:FF:FF:FF:FF", {nullptr, nullptr, nullptr, "is the broadcast address"}},
        {NET_MAC, "ff:ff:ff:ff:ff:ff", {nullptr, nullptr, nullptr, "is the broadcast address"}},
        {NET_MAC, "01:00:5E:00:00:01",
         {nullptr, nullptr, nullptr, "is a multicast (group) address: its first pair must be even"}},
        {NET_MAC, "03:11:22:33:44:55",
         {nullptr, nullptr, nullptr, "is a multicast (group) address: its first pair must be even"}},
        {NET_MAC, "00-11-22-33-44-55", {nullptr, nullptr, nullptr, "is not a hardware address"}},
    };
    for (const Case &c : cases) {
        const char *values[NET_MEMBER_COUNT] = {"192.168.1.50", "255.255.255.0", "192.168.1.1",
                                                "00:11:22:33:44:55"};
        values[c.member] = c.value;
        for (int m = 0; m < NET_MEMBER_COUNT; m++)
            EXPECT_STREQ(NetSettingCheck(NetMember(m), values), c.reasons[m])
                << kNetMembers[c.member].name << " '" << c.value << "', the check of " << kNetMembers[m].name;
    }
}

// A member the others cannot be judged by, because it is not given or is bad on its
// own, leaves them to their own rules; the member itself is still told.
TEST(NetValuesTest, RelationsOnlyWithWhatIsGiven)
{
    const char *gatewayAlone[NET_MEMBER_COUNT] = {nullptr, nullptr, "8.8.8.8", nullptr};
    EXPECT_EQ(NetSettingCheck(NET_GATEWAY, gatewayAlone), nullptr);
    EXPECT_STREQ(NetSettingCheck(NET_IP, gatewayAlone), "is missing");
    const char *noMask[NET_MEMBER_COUNT] = {"192.168.1.0", nullptr, "10.0.0.1", nullptr};
    EXPECT_EQ(NetSettingCheck(NET_IP, noMask), nullptr);
    EXPECT_EQ(NetSettingCheck(NET_GATEWAY, noMask), nullptr);
    const char *badIp[NET_MEMBER_COUNT] = {"224.0.0.1", "255.255.255.0", "10.0.0.1", nullptr};
    EXPECT_EQ(NetSettingCheck(NET_GATEWAY, badIp), nullptr);
    for (int m = 0; m < NET_MEMBER_COUNT; m++)
        EXPECT_STRNE(NetSettingRule(NetMember(m)), "") << kNetMembers[m].name;
}

} // namespace
