// What netinit takes from any configuration file: a text it calls usable fits the
// config segment whole and is a JSON object, and the network values it would apply
// each pass their rule and could never be taken by a tool for an option.
#include "cJSON.h"
#include "config_document.h"
#include "net_values.h"
#include "network_setup.h"
#include "segments.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string why;
    if (ConfigTextUnusable(text, &why) != nullptr)
        return 0;
    if (text.empty() || text.size() >= CONFIG_TEXT_SIZE)
        abort();
    static ConfigSegment segment;
    if (ConfigSegmentStoreText(&segment, text.data(), text.size()) != 0 ||
        memchr(segment.text, '\0', CONFIG_TEXT_SIZE) == nullptr)
        abort();
    // What the segment holds is what webconf and netinit parse.
    cJSON *doc = cJSON_Parse(segment.text);
    if (!cJSON_IsObject(doc))
        abort();
    const char *values[NET_MEMBER_COUNT];
    std::string refusal;
    if (NetinfoValues(cJSON_GetObjectItemCaseSensitive(doc, "netinfo"), values, &refusal)) {
        for (int i = 0; i < NET_MEMBER_COUNT; i++) {
            bool ok = kNetMembers[i].kind == NET_VALUE_IPV4 ? IsDottedIpv4(values[i]) : IsMacAddress(values[i]);
            if (!ok || values[i][0] == '-' || strpbrk(values[i], " \t\n;|&$`'\"\\") != nullptr)
                abort();
        }
    } else if (refusal.empty()) {
        abort();
    }
    cJSON_Delete(doc);
    return 0;
}
