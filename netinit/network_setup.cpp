/*
 * Checks the four values first and only then runs the commands that configure eth0, so one bad
 * value leaves the interface untouched.
 */
#include "network_setup.h"

#include "tool_run.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kLeftAlone[] = ": network left as it was";

} // namespace

bool NetinfoValues(const cJSON *netinfo, const char *values[NET_MEMBER_COUNT], std::string *refusal)
{
    if (!cJSON_IsObject(netinfo)) {
        *refusal = "netinfo is missing";
        return false;
    }
    // Each value checked by the rule webconf stores them by; the first refused one
    // is named.
    for (int i = 0; i < NET_MEMBER_COUNT; i++) {
        const stNetMember_t &member = kNetMembers[i];
        // A missing member or one that is not a string arrives at the check as null. The pointers
        // belong to netinfo and last only as long as its document.
        values[i] = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(netinfo, member.name));
        const char *reason = NetValueCheck(member.kind, values[i]);
        // Entries after the refused one stay unset, so values may be used only when the result is
        // true.
        if (reason != nullptr) {
            *refusal = NetValueRefusal(member.name, values[i], reason);
            return false;
        }
    }
    return true;
}

int setup_network_info(const cJSON *netinfo)
{
    const char *value[NET_MEMBER_COUNT];
    std::string refusal;
    if (!NetinfoValues(netinfo, value, &refusal)) {
        printf("%s%s\n", refusal.c_str(), kLeftAlone);
        return -1;
    }
    // These indices rely on the order of kNetMembers; reordering that table would put values into
    // the wrong commands.
    const char *ip = value[0];
    const char *netmask = value[1];
    const char *gateway = value[2];
    const char *mac = value[3];

    // The route comes last because the gateway is reachable only once the address and netmask are
    // set.
    const std::vector<std::string> steps[] = {
        {"ifconfig", "eth0", "hw", "ether", mac},
        {"ifconfig", "eth0", ip, "netmask", netmask},
        {"route", "add", "default", "gw", gateway, "dev", "eth0"},
    };
    for (const std::vector<std::string> &step : steps) {
        int status = RunTool(step);
        // Only a tool that cannot be started is reported as -2; one that exits with an error ends
        // the loop, and the result is still 0.
        if (status == -2)
            return -2;
        if (status != 0)
            break;  // a refused step ends the chain: the later ones build on it
    }
    puts("end");
    return 0;
}
