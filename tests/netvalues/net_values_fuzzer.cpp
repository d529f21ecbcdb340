// The value checks against the C library's readers: a dotted address passes exactly
// when inet_pton reads it, and whatever passes holds nothing a tool could take for
// an option or a further word. The input's lines, taken as the members of a
// "netinfo", meet the settings' rules: whatever they take has its form, and an
// address and gateway they take lie in one subnet.
#include "net_values.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/ether.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *value = text.c_str();

    in_addr addr;
    bool dotted = IsDottedIpv4(value);
    if (dotted != (inet_pton(AF_INET, value, &addr) == 1))
        abort();
    if (dotted && strspn(value, "0123456789.") != strlen(value))
        abort();

    if (IsMacAddress(value)) {
        ether_addr mac;
        if (strlen(value) != 17 || strspn(value, "0123456789abcdefABCDEF:") != 17 ||
            ether_aton_r(value, &mac) == nullptr)
            abort();
    }
    const char *values[NET_MEMBER_COUNT] = {};
    std::string lines[NET_MEMBER_COUNT];
    size_t start = 0;
    for (int m = 0; m < NET_MEMBER_COUNT && start <= text.size(); m++) {
        size_t end = text.find('\n', start);
        lines[m] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        values[m] = lines[m].c_str();
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
    bool all = true;
    for (int m = 0; m < NET_MEMBER_COUNT; m++) {
        bool taken = NetSettingCheck(NetMember(m), values) == nullptr;
        if (taken && NetValueCheck(kNetMembers[m].kind, values[m]) != nullptr)
            abort();
        all = all && taken;
    }
    if (all) {
        in_addr ip, mask, gateway;
        inet_pton(AF_INET, values[NET_IP], &ip);
        inet_pton(AF_INET, values[NET_NETMASK], &mask);
        inet_pton(AF_INET, values[NET_GATEWAY], &gateway);
        if ((ip.s_addr & mask.s_addr) != (gateway.s_addr & mask.s_addr) || (ip.s_addr & ~mask.s_addr) == 0)
            abort();
    }
    return 0;
}
