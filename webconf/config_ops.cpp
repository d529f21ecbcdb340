#include "config_ops.h"

#include "board.h"
#include "distance_mode.h"
#include "segments.h"
#include "trace.h"

#include "json_ptr.h"

#include <cstdio>
#include <cstring>

namespace {

const char kNoVersion[] = "v00000000000";
const char kConfigFile[] = "/customer/device_config.ini";

ConfigSegment *g_segment;

// The segment's document; null without a segment or for unparsable text.
Json Document()
{
    return Json(g_segment != nullptr ? cJSON_Parse(g_segment->text) : nullptr);
}

// Prints the document unformatted into the segment and marks it changed. A
// document that no longer fits leaves the segment as it was.
int Store(const cJSON *document)
{
    JsonText text(cJSON_PrintUnformatted(document));
    if (text == nullptr || ConfigSegmentStoreText(g_segment, text.get(), strlen(text.get())) != 0)
        return -1;
    g_segment->changed = 1;
    return 0;
}

// The compact JSON text of the document's member name; -2 when it is missing or
// does not fit.
int MemberText(const char *name, char *buffer, size_t size)
{
    Json document = Document();
    if (document == nullptr)
        return -1;
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(document.get(), name);
    JsonText text(item != nullptr ? cJSON_PrintUnformatted(item) : nullptr);
    if (text == nullptr || strlen(text.get()) >= size)
        return -2;
    strcpy(buffer, text.get());
    return 0;
}

} // namespace

int load_config(void)
{
    TraceOpen(TRACE_CONFIG);
    g_segment = ConfigSegmentOpen();
    return g_segment != nullptr ? 0 : -1;
}

void unload_config(void)
{
    if (g_segment != nullptr)
        SegmentDetach(g_segment);
    g_segment = nullptr;
}

int get_image_version(char *buffer, size_t size)
{
    if (g_segment == nullptr)
        return -1;
    int rc = MemberText("version", buffer, size);
    return rc == 0 ? 1 : rc;
}

void get_version_text(char *buffer, size_t size)
{
    if (get_image_version(buffer, size) < 0)
        snprintf(buffer, size, "%s", kNoVersion);
}

std::string Unquoted(const char *quoted)
{
    size_t n = strlen(quoted);
    return n >= 2 ? std::string(quoted + 1, n - 2) : std::string();
}

int set_image_version(const char *text)
{
    Json document = Document();
    if (document != nullptr &&
        cJSON_ReplaceItemInObjectCaseSensitive(document.get(), "version", cJSON_CreateString(text)))
        Store(document.get());
    return -1;
}

int get_network_info(char *buffer, size_t size)
{
    Json document = Document();
    if (document == nullptr)
        return -1;
    const cJSON *devicetype = cJSON_GetObjectItemCaseSensitive(document.get(), "devicetype");
    const cJSON *netinfo = cJSON_GetObjectItemCaseSensitive(document.get(), "netinfo");
    if (devicetype == nullptr || netinfo == nullptr)
        return -2;
    char version[64];
    get_version_text(version, sizeof(version));

    Json answer(cJSON_CreateObject());
    if (answer == nullptr ||
        !cJSON_AddItemToObject(answer.get(), "devicetype", cJSON_Duplicate(devicetype, true)) ||
        !cJSON_AddItemToObject(answer.get(), "netinfo", cJSON_Duplicate(netinfo, true)) ||
        cJSON_AddNumberToObject(answer.get(), "network_mod", ReadDistanceMode()) == nullptr ||
        cJSON_AddStringToObject(answer.get(), "dev_version", Unquoted(version).c_str()) == nullptr)
        return -1;
    JsonText text(cJSON_PrintUnformatted(answer.get()));
    if (text == nullptr || strlen(text.get()) >= size)
        return -3;
    strcpy(buffer, text.get());
    return 0;
}

int update_network_info(const stNetInfo_t *record)
{
    Json document = Document();
    if (document == nullptr)
        return -1;
    cJSON *netinfo = cJSON_CreateObject();
    if (netinfo == nullptr)
        return -1;
    cJSON_AddStringToObject(netinfo, "ip", record->ip);
    cJSON_AddStringToObject(netinfo, "netmask", record->netmask);
    cJSON_AddStringToObject(netinfo, "gateway", record->gateway);
    cJSON_AddStringToObject(netinfo, "mac", record->mac);
    cJSON_AddStringToObject(netinfo, "tx_ip", record->tx_ip);
    cJSON_AddNumberToObject(netinfo, "stream_id", record->stream_id);
    cJSON_AddNumberToObject(netinfo, "network_mod", record->network_mod);
    WriteDistanceMode(record->network_mod);
    bool placed = cJSON_GetObjectItemCaseSensitive(document.get(), "netinfo") != nullptr
                      ? cJSON_ReplaceItemInObjectCaseSensitive(document.get(), "netinfo", netinfo)
                      : cJSON_AddItemToObject(document.get(), "netinfo", netinfo);
    if (!placed) {
        cJSON_Delete(netinfo);
        return -1;
    }
    return Store(document.get());
}

int get_image_resolution(char *buffer, size_t size)
{
    if (g_segment == nullptr)
        return -1;
    return MemberText("resolution", buffer, size);
}

int update_image_resolution(int value)
{
    // Replaced in place, so that the key order stays and a non-number becomes one.
    Json document = Document();
    if (document == nullptr ||
        cJSON_GetObjectItemCaseSensitive(document.get(), "resolution") == nullptr ||
        !cJSON_ReplaceItemInObjectCaseSensitive(document.get(), "resolution",
                                                cJSON_CreateNumber(value)))
        return -1;
    JsonText text(cJSON_PrintUnformatted(document.get()));
    TraceWrite(TRACE_CONFIG, "update res, json=%s \n", text != nullptr ? text.get() : "");
    return Store(document.get());
}

int save_config(void)
{
    if (g_segment == nullptr)
        return -1;
    if (g_segment->changed == 0)
        return 1;
    FILE *file = fopen(BoardPath(kConfigFile).c_str(), "w+e");
    if (file == nullptr)
        return -2;
    size_t length = strlen(g_segment->text);
    bool written = fwrite(g_segment->text, 1, length, file) == length;
    if (fclose(file) != 0 || !written)
        return -2;
    g_segment->changed = 0;
    return 0;
}
