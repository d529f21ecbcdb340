#include "boot_network.h"

#include "board.h"
#include "config_document.h"
#include "config_loader.h"
#include "network_setup.h"
#include "tool_run.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char kLeftAlone[] = ": network left as it was";

using Document = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The factory copy's document; null when it is missing or no JSON.
Document FactoryDocument()
{
    std::string text;
    if (!ReadConfigFile(BoardPath(kFactoryConfigPath).c_str(), &text))
        return Document(nullptr, cJSON_Delete);
    return Document(cJSON_Parse(text.c_str()), cJSON_Delete);
}

// Why the factory copy's netinfo cannot help; "" when it can.
std::string FactoryProblem(const cJSON *factory, const cJSON *factoryNetinfo, const cJSON *stored)
{
    if (!cJSON_IsObject(factory))
        return std::string("there is no usable ") + kFactoryConfigPath;
    if (factoryNetinfo == stored || (stored != nullptr && cJSON_Compare(factoryNetinfo, stored, true)))
        return std::string("the values of ") + kFactoryConfigPath + " are the same";
    const char *values[NET_MEMBER_COUNT];
    std::string refusal;
    if (!NetinfoValues(factoryNetinfo, values, &refusal))
        return std::string("those of ") + kFactoryConfigPath + " are refused too: " + refusal;
    return "";
}

} // namespace

void SetUpEth0(const cJSON *netinfo, stBootNote_t *note)
{
    stNetRefusal_t refusal;
    if (setup_network_info(netinfo, &refusal) == 0)
        return;
    if (note->settings == BootSettings::kFactoryFile) {
        // The factory copy is what was loaded: nothing is left to fall back on.
        printf("%s%s\n", refusal.why.c_str(), kLeftAlone);
        note->settings = BootSettings::kNone;
        note->why += "; its network values: " + refusal.why;
        return;
    }
    note->member = refusal.member;
    note->value = refusal.value;
    note->why = refusal.why;
    Document factory = FactoryDocument();
    const cJSON *factoryNetinfo = cJSON_GetObjectItemCaseSensitive(factory.get(), "netinfo");
    const std::string problem = FactoryProblem(factory.get(), factoryNetinfo, netinfo);
    if (!problem.empty()) {
        printf("%s%s (%s)\n", refusal.why.c_str(), kLeftAlone, problem.c_str());
        note->settings = BootSettings::kNone;
        return;
    }
    printf("%s: eth0 takes the network values of %s; %s stays as it is\n", refusal.why.c_str(),
           kFactoryConfigPath, kDeviceConfigPath);
    // The stored values may have left eth0 up; a network card takes a new hardware
    // address only while it is down.
    RunTool({"ifconfig", "eth0", "down"});
    stNetRefusal_t factoryRefusal;
    if (setup_network_info(factoryNetinfo, &factoryRefusal) == 0) {
        note->settings = BootSettings::kFactoryNetwork;
        return;
    }
    printf("%s%s\n", factoryRefusal.why.c_str(), kLeftAlone);
    note->settings = BootSettings::kNone;
    note->why += "; the values of " + std::string(kFactoryConfigPath) + ": " + factoryRefusal.why;
}
