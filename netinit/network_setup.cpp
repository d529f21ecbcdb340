#include "network_setup.h"

#include "net_values.h"
#include "tool_run.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The member's text when it is a string that passes check, else null.
const char *Value(const cJSON *netinfo, const char *name, bool (*check)(const char *))
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(netinfo, name);
    const char *text = cJSON_GetStringValue(item);
    return text != nullptr && check(text) ? text : nullptr;
}

} // namespace

int setup_network_info(const cJSON *netinfo)
{
    if (!cJSON_IsObject(netinfo))
        return -1;
    const char *ip = Value(netinfo, "ip", IsDottedIpv4);
    const char *netmask = Value(netinfo, "netmask", IsDottedIpv4);
    const char *gateway = Value(netinfo, "gateway", IsDottedIpv4);
    const char *mac = Value(netinfo, "mac", IsMacAddress);
    if (ip == nullptr || netmask == nullptr || gateway == nullptr || mac == nullptr)
        return -1;

    const std::vector<std::string> steps[] = {
        {"ifconfig", "eth0", "hw", "ether", mac},
        {"ifconfig", "eth0", ip, "netmask", netmask},
        {"route", "add", "default", "gw", gateway, "dev", "eth0"},
    };
    for (const std::vector<std::string> &step : steps) {
        int status = RunTool(step);
        if (status == -2)
            return -2;
        if (status != 0)
            break;  // a refused step ends the chain: the later ones build on it
    }
    puts("end");
    return 0;
}
