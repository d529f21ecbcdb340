/*
 * Checks address texts against their written form and phrases the refusal. NetValueCheck picks the
 * parser by kind, and the two yes-or-no functions are the same check with the reason dropped.
 * Reasons point to constant texts, so nobody frees them, and null is left to mean that the text
 * passed.
 */
#include "net_values.h"

#include <cctype>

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

} // namespace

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
