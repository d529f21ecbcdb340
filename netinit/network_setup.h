// Applies the network settings of the device configuration to eth0.
#pragma once

#include "cJSON.h"

// netinfo: the "netinfo" object of the document. Checks "ip", "netmask", "gateway"
// and "mac", then sets eth0's hardware address, its address and netmask, and the
// default route, each step only when the one before succeeded; prints "end" after
// the steps. Returns 0; -1 without touching the interface when the object or one of
// the values is missing or invalid, after saying which and why on the console
// ("ip '10.77.7.300' is not an IPv4 address: network left as it was"); -2 when a
// tool could not be started.
int setup_network_info(const cJSON *netinfo);
