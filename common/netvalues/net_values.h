// The network values of the device configuration, checked by one set of rules
// wherever they enter or leave it, so that the programs can never disagree: webconf
// refuses to store a value that fails (its page answers "Failed"), netinit refuses
// to apply one (and says on its console which member and value, and why).
//
// Two levels of rule. NetValueCheck(kind, text) judges a text's form alone: a
// dotted IPv4 address, a hardware address. NetSettingCheck(member, values) judges a
// "netinfo" member as eth0 would take it, beside the other members: the kernel
// refuses a hardware address that is zero, broadcast or multicast, and an address,
// netmask and gateway that do not make a subnet with the box and its gateway in it
// leave the box without its address or its route. Each returns null when the value
// passes, else the reason as a short text that follows the value in a sentence,
// e.g. "is not an IPv4 address": "ip '10.77.7.300' is not an IPv4 address".
// NetValueRule(kind) and NetSettingRule(member) are the rules in words, for
// whoever states them beside a field (the web page shows them with the reason).
// NetValueRefusal(member, text, reason) builds that sentence, the value quoted as
// it stands. kNetMembers lists the "netinfo" members the rules cover, in the
// document's order, each with its kind; any other member is stored and shown only,
// and only a form may apply to it. The checks are plain functions of the texts: no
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

// "ip", "netmask" and "gateway" (IPv4), then "mac": the places in kNetMembers.
enum NetMember { NET_IP, NET_NETMASK, NET_GATEWAY, NET_MAC, NET_MEMBER_COUNT };
extern const stNetMember_t kNetMembers[NET_MEMBER_COUNT];

// Null when text has the form of kind; else why not.
const char *NetValueCheck(NetValueKind kind, const char *text);

// The form of kind in words.
const char *NetValueRule(NetValueKind kind);

// Null when values[member] is a value eth0 can take beside the other members
// (values in the order of kNetMembers); else why not. The form first; then the
// value itself (not the zero address, a loopback, multicast or broadcast one; a
// netmask of /1 to /30 whose 1 bits come first; a hardware address of one device);
// then its place among the others: the address a host of its subnet, the gateway
// another host of the same subnet. A relation is judged only against members that
// are given (a null other is not given) and pass on their own, so a bad netmask is
// told once, at the netmask.
const char *NetSettingCheck(NetMember member, const char *const values[NET_MEMBER_COUNT]);

// What NetSettingCheck takes for member, in words.
const char *NetSettingRule(NetMember member);

// "<member> '<text>' <reason>".
std::string NetValueRefusal(const char *member, const char *text, const char *reason);

// The checks of form as yes-or-no questions.
// Four decimal numbers of 0 to 255 separated by '.', each without a leading zero:
// the tools read "010" as octal, so such a number would not mean what it says.
bool IsDottedIpv4(const char *text);
// Six groups of two hexadecimal digits separated by ':'.
bool IsMacAddress(const char *text);
