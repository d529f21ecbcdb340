#include "config_ops.h"

#include "board.h"
#include "config_lock.h"
#include "distance_mode.h"
#include "file_replace.h"
#include "segments.h"
#include "trace.h"

#include "json_ptr.h"

#include <cstdio>
#include <cstring>

namespace {

const char kNoVersion[] = "v00000000000";
const char kConfigFile[] = "/customer/device_config.ini";

ConfigSegment *g_segment;

// The segment's text, copied once under the lock so that no other request's store
// can change it half-way; at most the field, terminated or not.
std::string SegmentText()
{
    ConfigLock lock;
    if (g_segment == nullptr || !lock.held())
        return std::string();
    return std::string(g_segment->text, strnlen(g_segment->text, sizeof(g_segment->text)));
}

// The segment's document; null without a segment or for unparsable text.
Json Document()
{
    return Json(g_segment != nullptr ? cJSON_Parse(SegmentText().c_str()) : nullptr);
}

// Prints the document unformatted into the segment and marks it changed. A
// document that no longer fits leaves the segment as it was. The caller holds the
// lock since it took the document.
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
    ConfigLock lock;
    Json document = lock.held() ? Document() : nullptr;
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
    ConfigLock lock;
    Json document = lock.held() ? Document() : nullptr;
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
    ConfigLock lock;
    Json document = lock.held() ? Document() : nullptr;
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
    ConfigLock lock;
    if (!lock.held())
        return -2;
    if (g_segment->changed == 0)
        return 1;
    // The text is copied once and that copy saved: what is measured is written.
    if (WriteConfigFile(SegmentText()) != 0)
        return -2;
    g_segment->changed = 0;
    return 0;
}

int WriteConfigFile(const std::string &text)
{
    ConfigLock lock;
    if (!lock.held() || ReplaceFile(BoardPath(kConfigFile), text.data(), text.size()) != 0)
        return -1;
    return 0;
}

int EditAndSave(const std::function<int()> &edit, const std::function<void()> &saved)
{
    if (g_segment == nullptr)
        return -1;
    ConfigLock lock;
    if (!lock.held())
        return -1;
    ConfigSegment before;
    memcpy(&before, g_segment, sizeof(before));
    if (edit() != 0)
        return save_config();
    int rc = save_config();
    if (rc < 0) {
        // Not stored on the flash: the answer is "Failed", so nothing has changed.
        memcpy(g_segment->text, before.text, sizeof(before.text));
        g_segment->changed = before.changed;
    } else if (saved) {
        saved();
    }
    return rc;
}
