// Applies the network settings of the device configuration to eth0.
#pragma once

#include "cJSON.h"
#include "net_values.h"

#include <string>

// The values of "ip", "netmask", "gateway" and "mac" (the order of kNetMembers),
// pointing into netinfo, when each passes its check; else false with the sentence
// that names the first refused member, its value and why.
bool NetinfoValues(const cJSON *netinfo, const char *values[NET_MEMBER_COUNT], std::string *refusal);

// netinfo: the "netinfo" object of the document. Checks "ip", "netmask", "gateway"
// and "mac", then sets eth0's hardware address, its address and netmask, and the
// default route, each step only when the one before succeeded; prints "end" after
// the steps. Returns 0; -1 without touching the interface when the object or one of
// the values is missing or invalid, after saying which and why on the console
// ("ip '10.77.7.300' is not an IPv4 address: network left as it was"); -2 when a
// tool could not be started.
int setup_network_info(const cJSON *netinfo);
