#include "network_setup.h"

#include "net_values.h"
#include "tool_run.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kLeftAlone[] = ": network left as it was";

} // namespace

int setup_network_info(const cJSON *netinfo)
{
    if (!cJSON_IsObject(netinfo)) {
        printf("netinfo is missing%s\n", kLeftAlone);
        return -1;
    }
    // The values in the order of kNetMembers, each checked by the rule webconf
    // stores them by; the first refused one is named and nothing is touched.
    const char *value[NET_MEMBER_COUNT];
    for (int i = 0; i < NET_MEMBER_COUNT; i++) {
        const stNetMember_t &member = kNetMembers[i];
        value[i] = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(netinfo, member.name));
        const char *reason = NetValueCheck(member.kind, value[i]);
        if (reason != nullptr) {
            printf("%s%s\n", NetValueRefusal(member.name, value[i], reason).c_str(), kLeftAlone);
            return -1;
        }
    }
    const char *ip = value[0];
    const char *netmask = value[1];
    const char *gateway = value[2];
    const char *mac = value[3];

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
