#include "net_values.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cstdio>

const stNetMember_t kNetMembers[NET_MEMBER_COUNT] = {
    {"ip", NET_VALUE_IPV4},
    {"netmask", NET_VALUE_IPV4},
    {"gateway", NET_VALUE_IPV4},
    {"mac", NET_VALUE_MAC},
};

namespace {

const char kMissing[] = "is missing";
const char kNotIpv4[] = "is not an IPv4 address";
const char kAbove255[] = "is not an IPv4 address (a number above 255)";
const char kLeadingZero[] = "is not an IPv4 address (a number with a leading zero)";
const char kNotMac[] = "is not a hardware address";

// What no host of a LAN can be, address or gateway (or hardware address).
const char kZeroAddress[] = "is the zero address";
const char kLoopback[] = "is a loopback address (127.x.x.x)";
const char kMulticast[] = "is a multicast address (224.x.x.x to 239.x.x.x)";
const char kBroadcast[] = "is the broadcast address";
// Netmasks.
const char kNotContiguous[] = "is not a netmask (its 1 bits must come first, then its 0 bits)";
const char kNoSubnet[] = "is /0, a netmask without a subnet";
const char kNoHosts[] = "is /31 or /32, a subnet without room for hosts";
// Place in the subnet.
const char kNetworkAddress[] = "is the network address of its subnet (its host part is all 0 bits)";
const char kSubnetBroadcast[] = "is the broadcast address of its subnet (its host part is all 1 bits)";
const char kOutsideSubnet[] = "is not inside the subnet of the address and netmask";
// A hardware address of a group of devices, which the kernel refuses for an interface.
const char kMulticastMac[] = "is a multicast (group) address: its first pair must be even";

// The prefixes a LAN's netmask may have: /31 and /32 leave no host beside the
// network and broadcast addresses, /0 is no subnet at all.
constexpr int kPrefixMin = 1;
constexpr int kPrefixMax = 30;

bool IsDigit(char c)
{
    // isdigit is undefined for negative values other than EOF, which a plain char above 127 may
    // become, hence the cast.
    return isdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsHexDigit(char c)
{
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The shape first: a text that is no address at all is "not an IPv4 address",
// whatever its numbers; only a well-formed one is told what is wrong with a number.
const char *Ipv4Problem(const char *text)
{
    const char *p = text;
    // The first problem with a number is held back until the shape is known: "1.300.x.4" sets it
    // at 300 but still ends as kNotIpv4 at the x.
    const char *found = nullptr;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0 && *p++ != '.')
            return kNotIpv4;
        const char *start = p;
        int value = 0;
        int digits = 0;
        // Only the first four digits enter value, which caps it at 9999 and keeps a long run from
        // overflowing; digits still counts them all.
        for (; IsDigit(*p); ++p, ++digits)
            if (digits < 4)
                value = value * 10 + (*p - '0');
        if (digits == 0)
            return kNotIpv4;
        // Tested before the range, so 0300 is reported for its zero, while a lone 0 passes.
        if (found == nullptr && start[0] == '0' && digits > 1)
            found = kLeadingZero;
        else if (found == nullptr && (digits > 3 || value > 255))
            found = kAbove255;
    }
    return *p == '\0' ? found : kNotIpv4;
}

const char *MacProblem(const char *text)
{
    const char *p = text;
    for (int group = 0; group < 6; ++group, p += 2) {
        if (group > 0 && *p++ != ':')
            return kNotMac;
        // p[1] is read only when p[0] is a hex digit, so a text that ends early is not read past
        // its null.
        if (!IsHexDigit(p[0]) || !IsHexDigit(p[1]))
            return kNotMac;
    }
    return *p == '\0' ? nullptr : kNotMac;
}

// The address of a text whose form passed, in host order.
uint32_t Ipv4(const char *text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
}

// What rules an address out for any host, its subnet aside.
const char *HostAddressProblem(uint32_t address)
{
    if (address == 0)
        return kZeroAddress;
    if (address >> 24 == 127)
        return kLoopback;
    if (address >> 28 == 0xE)
        return kMulticast;
    if (address == 0xFFFFFFFFu)
        return kBroadcast;
    return nullptr;
}

const char *NetmaskProblem(uint32_t mask)
{
    const uint32_t hosts = ~mask;
    if ((hosts & (hosts + 1)) != 0)
        return kNotContiguous;
    int prefix = 0;
    for (uint32_t bit = 0x80000000u; (mask & bit) != 0; bit >>= 1)
        prefix++;
    if (prefix < kPrefixMin)
        return kNoSubnet;
    return prefix > kPrefixMax ? kNoHosts : nullptr;
}

// What the kernel refuses for an interface's address: no device, every device, or a
// group of them (the group bit, the lowest of the first byte).
const char *MacAddressProblem(const char *text)
{
    unsigned int bytes[6] = {};
    sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
           &bytes[5]);
    unsigned int all = 0xFF, any = 0;
    for (unsigned int byte : bytes) {
        all &= byte;
        any |= byte;
    }
    if (any == 0)
        return kZeroAddress;
    if (all == 0xFF)
        return kBroadcast;
    return (bytes[0] & 1) != 0 ? kMulticastMac : nullptr;
}

// Null when values[member] has its form and passes on its own.
const char *OwnProblem(NetMember member, const char *const values[NET_MEMBER_COUNT])
{
    const char *text = values[member];
    if (const char *problem = NetValueCheck(kNetMembers[member].kind, text))
        return problem;
    switch (member) {
    case NET_IP:
    case NET_GATEWAY:
        return HostAddressProblem(Ipv4(text));
    case NET_NETMASK:
        return NetmaskProblem(Ipv4(text));
    case NET_MAC:
        return MacAddressProblem(text);
    case NET_MEMBER_COUNT:
        break;
    }
    return nullptr;
}

// Whether member is given and passes on its own, so others may be judged by it.
bool Usable(NetMember member, const char *const values[NET_MEMBER_COUNT])
{
    return values[member] != nullptr && OwnProblem(member, values) == nullptr;
}

} // namespace

const char *NetSettingCheck(NetMember member, const char *const values[NET_MEMBER_COUNT])
{
    if (const char *problem = OwnProblem(member, values))
        return problem;
    if ((member != NET_IP && member != NET_GATEWAY) || !Usable(NET_NETMASK, values))
        return nullptr;
    const uint32_t mask = Ipv4(values[NET_NETMASK]);
    const uint32_t address = Ipv4(values[member]);
    if (member == NET_GATEWAY) {
        if (!Usable(NET_IP, values))
            return nullptr;
        const uint32_t ip = Ipv4(values[NET_IP]);
        // A LAN without a router may give the box's own address as its gateway:
        // the kernel takes it, so it stays allowed.
        if ((address & mask) != (ip & mask))
            return kOutsideSubnet;
    }
    if ((address & ~mask) == 0)
        return kNetworkAddress;
    return (address & ~mask) == ~mask ? kSubnetBroadcast : nullptr;
}

const char *NetSettingRule(NetMember member)
{
    switch (member) {
    case NET_IP:
        return "four numbers of 0 to 255 separated by '.', without leading zeros: a host's address in its "
               "subnet (not 0.0.0.0, 127.x.x.x, 224.x.x.x to 239.x.x.x or 255.255.255.255, nor the "
               "subnet's first or last address)";
    case NET_NETMASK:
        return "a netmask of /1 to /30, its 1 bits first (255.255.255.0 is /24)";
    case NET_GATEWAY:
        return "a host's address in the subnet of the address and netmask (the box's own address when "
               "the LAN has no router)";
    case NET_MAC:
        return "six pairs of hexadecimal digits separated by ':', the address of one device: not all "
               "zeros or all FF, and its first pair even";
    case NET_MEMBER_COUNT:
        break;
    }
    return "";
}

const char *NetValueCheck(NetValueKind kind, const char *text)
{
    if (text == nullptr)
        return kMissing;
    return kind == NET_VALUE_IPV4 ? Ipv4Problem(text) : MacProblem(text);
}

const char *NetValueRule(NetValueKind kind)
{
    return kind == NET_VALUE_IPV4
               ? "four numbers of 0 to 255 separated by '.', without leading zeros"
               : "six pairs of hexadecimal digits separated by ':'";
}

std::string NetValueRefusal(const char *member, const char *text, const char *reason)
{
    if (text == nullptr)
        return std::string(member) + " " + reason;
    return std::string(member) + " '" + text + "' " + reason;
}

bool IsDottedIpv4(const char *text)
{
    return NetValueCheck(NET_VALUE_IPV4, text) == nullptr;
}

bool IsMacAddress(const char *text)
{
    return NetValueCheck(NET_VALUE_MAC, text) == nullptr;
}
