/*
 * Turns a netinfo object into up to three tool runs on eth0. NetinfoValues collects and checks the
 * four strings, and setup_network_info starts the steps only once all have passed. The strings
 * stay owned by the cJSON document, which must outlive their use.
 */
#include "network_setup.h"

#include "tool_run.h"

#include <cstdio>
#include <string>
#include <vector>

bool NetinfoValues(const cJSON *netinfo, const char *values[NET_MEMBER_COUNT], std::string *refusal,
                   int *refused)
{
    if (refused != nullptr)
        *refused = NET_MEMBER_COUNT;
    if (!cJSON_IsObject(netinfo)) {
        *refusal = "netinfo is missing";
        return false;
    }
    // All four are fetched before the first check because NetSettingCheck gets the whole array; a
    // member that is missing or not a string becomes null.
    for (int i = 0; i < NET_MEMBER_COUNT; i++)
        values[i] = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(netinfo, kNetMembers[i].name));
    // Each value checked by the rules webconf stores them by, beside the others; the
    // first refused one is named.
    for (int i = 0; i < NET_MEMBER_COUNT; i++) {
        const char *reason = NetSettingCheck(NetMember(i), values);
        if (reason != nullptr) {
            *refusal = NetValueRefusal(kNetMembers[i].name, values[i], reason);
            if (refused != nullptr)
                *refused = i;
            return false;
        }
    }
    return true;
}

int setup_network_info(const cJSON *netinfo, stNetRefusal_t *refusal)
{
    stNetRefusal_t ignored;
    stNetRefusal_t &why = refusal != nullptr ? *refusal : ignored;
    const char *value[NET_MEMBER_COUNT];
    int refused = NET_MEMBER_COUNT;
    if (!NetinfoValues(netinfo, value, &why.why, &refused)) {
        why.member = refused < NET_MEMBER_COUNT ? kNetMembers[refused].name : "";
        // With netinfo missing, value was never filled, so the range test comes first; a null
        // entry becomes "" because std::string cannot take a null pointer.
        why.value = refused < NET_MEMBER_COUNT && value[refused] != nullptr ? value[refused] : "";
        return -1;
    }
    struct Step {
        NetMember blamed;  // the member whose value a refusal of the step is about
        std::vector<std::string> argv;
    };
    // The route comes last because the kernel accepts a gateway only once eth0's address and
    // netmask make it reachable.
    const Step steps[] = {
        {NET_MAC, {"ifconfig", "eth0", "hw", "ether", value[NET_MAC]}},
        {NET_IP, {"ifconfig", "eth0", value[NET_IP], "netmask", value[NET_NETMASK]}},
        {NET_GATEWAY, {"route", "add", "default", "gw", value[NET_GATEWAY], "dev", "eth0"}},
    };
    int rc = 0;
    for (const Step &step : steps) {
        int status = RunTool(step.argv);
        if (status == -2)
            return -2;
        if (status != 0) {
            // A refused step ends the chain: the later ones build on it.
            why.member = kNetMembers[step.blamed].name;
            why.value = value[step.blamed];
            why.why = "the kernel refused " + why.member + " '" + why.value + "' (" + step.argv[0] + " " +
                      (status > 0 ? "exit status " + std::to_string(status) : std::string("ended abnormally")) +
                      ")";
            rc = -3;
            break;
        }
    }
    // Reached after a refused step as well as after success, but not by the earlier returns of -1
    // and -2.
    puts("end");
    return rc;
}
