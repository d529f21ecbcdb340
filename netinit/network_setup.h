// Applies the network settings of the device configuration to eth0.
#pragma once

#include "cJSON.h"
#include "net_values.h"

#include <string>

// The values of "ip", "netmask", "gateway" and "mac" (the order of kNetMembers),
// pointing into netinfo, when each passes its rules; else false with the sentence
// that names the first refused member, its value and why, and that member's place
// in *refused (NET_MEMBER_COUNT when netinfo itself is missing).
bool NetinfoValues(const cJSON *netinfo, const char *values[NET_MEMBER_COUNT], std::string *refusal,
                   int *refused = nullptr);

// Why a setting was not applied: the member to blame ("" when netinfo is missing),
// its value as it stands, and the sentence the console shows.
struct stNetRefusal_t {
    std::string member;
    std::string value;
    std::string why;
};

// netinfo: a "netinfo" object. Checks "ip", "netmask", "gateway" and "mac", then
// sets eth0's hardware address, its address and netmask, and the default route,
// each step only when the one before succeeded; prints "end" after the steps.
// Returns 0; -1 without touching the interface when the object or one of the
// values is missing or refused ("ip '10.77.7.300' is not an IPv4 address"); -2
// when a tool could not be started; -3 when a step failed (the kernel refused its
// value), the later steps not run. Other than 0, *refusal (when given) says why.
int setup_network_info(const cJSON *netinfo, stNetRefusal_t *refusal = nullptr);
