// The network values of the device configuration, checked by one set of rules
// wherever they enter or leave it, so that the programs can never disagree: webconf
// refuses to store a value that fails (its page answers "Failed"), netinit refuses
// to apply one (and says on its console which member and value, and why).
//
// NetValueCheck(kind, text) returns null when text passes, else the reason as a
// short text that follows the value in a sentence, e.g. "is not an IPv4 address":
// "ip '10.77.7.300' is not an IPv4 address". NetValueRule(kind) is the rule in
// words, for whoever states it beside a field (the web page shows it with the
// reason). NetValueRefusal(member, text, reason) builds that sentence, the value
// quoted as it stands. kNetMembers lists the "netinfo" members the rules cover, in
// the document's order, each with its kind; any other member is stored and shown
// only, and no rule applies to it. The checks are plain functions of the text: no
// state, no allocation, safe on any bytes (a null text is "is missing").
#pragma once

#include <string>

enum NetValueKind {
    NET_VALUE_IPV4,  // a dotted-decimal IPv4 address (address, netmask, gateway)
    NET_VALUE_MAC,   // a hardware address
};

struct stNetMember_t {
    const char *name;  // the member's name in "netinfo"
    NetValueKind kind;
};

// "ip", "netmask" and "gateway" (IPv4), then "mac".
constexpr int NET_MEMBER_COUNT = 4;
extern const stNetMember_t kNetMembers[NET_MEMBER_COUNT];

// Null when text follows the rule of kind; else why not.
const char *NetValueCheck(NetValueKind kind, const char *text);

// The rule of kind in words.
const char *NetValueRule(NetValueKind kind);

// "<member> '<text>' <reason>".
std::string NetValueRefusal(const char *member, const char *text, const char *reason);

// The checks as yes-or-no questions.
// Four decimal numbers of 0 to 255 separated by '.', each without a leading zero:
// the tools read "010" as octal, so such a number would not mean what it says.
bool IsDottedIpv4(const char *text);
// Six groups of two hexadecimal digits separated by ':'.
bool IsMacAddress(const char *text);
