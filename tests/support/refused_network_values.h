// The network values a box cannot use, as the page would send them: each case
// changes one field of good settings (the address subnet + "2" in a /24, the
// gateway another host of it) and says which field the box refuses and what its
// reason says.
#pragma once

#include <string>
#include <vector>

namespace kes::test {

struct RefusedNetworkValue {
    const char *field;         // the page's field changed
    std::string value;
    const char *refusedField;  // the field the refusal is told at
    const char *says;          // a part of the reason
};

inline std::vector<RefusedNetworkValue> RefusedNetworkValues(const std::string &subnet)
{
    return {
        {"ipv4_mac", "00:00:00:00:00:00", "ipv4_mac", "is the zero address"},
        {"ipv4_mac", "01:00:5E:00:00:01", "ipv4_mac", "is a multicast (group) address"},
        {"ipv4_mac", "FF:FF:FF:FF:FF:FF", "ipv4_mac", "is the broadcast address"},
        {"ipv4_addr", "0.0.0.0", "ipv4_addr", "is the zero address"},
        {"ipv4_addr", "224.0.0.1", "ipv4_addr", "is a multicast address"},
        {"ipv4_addr", "255.255.255.255", "ipv4_addr", "is the broadcast address"},
        {"ipv4_addr", "127.0.0.1", "ipv4_addr", "is a loopback address"},
        {"ipv4_addr", subnet + "0", "ipv4_addr", "is the network address of its subnet"},
        {"ipv4_addr", subnet + "255", "ipv4_addr", "is the broadcast address of its subnet"},
        // An address elsewhere leaves the gateway outside its subnet.
        {"ipv4_addr", "192.168.9.50", "ipv4_gateway", "is not inside the subnet of the address and netmask"},
        {"ipv4_mask", "255.0.255.0", "ipv4_mask", "is not a netmask (its 1 bits must come first"},
        {"ipv4_mask", "255.255.255.255", "ipv4_mask", "is /31 or /32"},
        {"ipv4_gateway", "8.8.8.8", "ipv4_gateway", "is not inside the subnet of the address and netmask"},
        {"ipv4_gateway", "192.168.9.1", "ipv4_gateway", "is not inside the subnet of the address and netmask"},
    };
}

} // namespace kes::test
