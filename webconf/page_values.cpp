#include "page_values.h"

#include "cgic.h"
#include "net_values.h"
#include "trace.h"

#include "json_ptr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Rule { kIpv4, kMac, kCount, kCode, kLinkMode, kPackageName, kPackageSize };

struct stPageValue_t {
    const char *name;    // the parameter's name in the page's requests
    const char *member;  // what the box stores it as, for the traces
    Rule rule;
};

const stPageValue_t kValues[] = {
    {"ipv4_addr", "ip", kIpv4},
    {"ipv4_mask", "netmask", kIpv4},
    {"ipv4_gateway", "gateway", kIpv4},
    {"ipv4_mac", "mac", kMac},
    {"TX_ip", "tx_ip", kIpv4},
    {"stream_chn", "stream_id", kCount},
    {"network_mod", "network_mod", kLinkMode},
    {"Resolution", "resolution", kCode},
    {"update_file_name", "update file name", kPackageName},
    // Asked by the page before an upload, which the box refuses beyond the limit.
    {"update_file_size", "update file size", kPackageSize},
};

// Action 7 takes names longer than 6 characters, and the package lies in /tmp under
// a path of at most 63.
const size_t kPackageNameMin = 7;
const size_t kPackageNameMax = 63 - sizeof("/tmp/") + 1;

const stPageValue_t *Find(const char *name)
{
    for (const stPageValue_t &value : kValues)
        if (name != nullptr && strcmp(value.name, name) == 0)
            return &value;
    return nullptr;
}

// A decimal number that atoi reads whole: digits (after a '-' when signed), in
// the range of an int.
bool IsWholeNumber(const char *text, bool isSigned)
{
    const char *digits = isSigned && text[0] == '-' ? text + 1 : text;
    if (digits[0] == '\0' || strspn(digits, "0123456789") != strlen(digits))
        return false;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    return errno == 0 && value >= INT_MIN && value <= INT_MAX;
}

const char *PackageNameProblem(const char *text)
{
    const size_t length = strlen(text);
    if (strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+-") != length)
        return "holds a character other than letters, digits, '.', '_', '-' and '+'";
    if (length < kPackageNameMin)
        return "is too short";
    if (length > kPackageNameMax)
        return "is too long";
    return nullptr;
}

bool Printable(const char *text)
{
    size_t length = 0;
    for (const char *p = text; *p != '\0'; p++, length++)
        if (*p < 0x20 || *p > 0x7e)
            return false;
    return length < PARA_FIELD_SIZE;
}

} // namespace

const char *PageValueProblem(const char *name, const char *value)
{
    const stPageValue_t *found = Find(name);
    if (found == nullptr)
        return nullptr;
    if (value == nullptr)
        return "is missing";
    switch (found->rule) {
    case kIpv4:
        return NetValueCheck(NET_VALUE_IPV4, value);
    case kMac:
        return NetValueCheck(NET_VALUE_MAC, value);
    case kCount:
        return IsWholeNumber(value, false) ? nullptr : "is not a whole number of 0 or more";
    case kCode:
    case kLinkMode:
        return IsWholeNumber(value, true) ? nullptr : "is not a whole number";
    case kPackageName:
        return PackageNameProblem(value);
    case kPackageSize:
        if (value[0] == '\0' || strspn(value, "0123456789") != strlen(value))
            return "is not a number of bytes";
        // Eighteen digits stay within strtoll's range.
        return strlen(value) <= 18 && strtoll(value, nullptr, 10) <= cgiMaxFileSize
                   ? nullptr
                   : "bytes are more than the box takes in one upload";
    }
    return nullptr;
}

const char *PageValueRule(const char *name)
{
    const stPageValue_t *found = Find(name);
    if (found == nullptr)
        return nullptr;
    switch (found->rule) {
    case kIpv4:
        return NetValueRule(NET_VALUE_IPV4);
    case kMac:
        return NetValueRule(NET_VALUE_MAC);
    case kCount:
        return "a whole number of 0 to 2147483647";
    case kCode:
        return "a whole number of -2147483648 to 2147483647";
    case kLinkMode:
        return "a whole number: 0 for the normal link, any other for the long-distance link";
    case kPackageName:
        return "names of 7 to 58 letters, digits, '.', '_', '-' and '+' (rename the file)";
    case kPackageSize:
        static_assert(cgiMaxFileSize == 64ll << 20, "the words below say the limit");
        return "packages of up to 64 MiB (67108864 bytes)";
    }
    return nullptr;
}

std::string PageValueRefusal(const char *name, const char *value, const char *problem)
{
    std::string text = value != nullptr && Printable(value) ? "'" + std::string(value) + "' " : "the value ";
    text += problem;
    if (const char *rule = PageValueRule(name))
        text += std::string("; the box takes ") + rule;
    return text;
}

int CheckPageValues(const char *const *names, const char (*values)[PARA_FIELD_SIZE], int count)
{
    for (int i = 0; i < count; i++) {
        if (const char *problem = PageValueProblem(names[i], values[i])) {
            TraceWrite(TRACE_MAIN, "%s\n", NetValueRefusal(Find(names[i])->member, values[i], problem).c_str());
            return -1;
        }
    }
    return 0;
}

int network_check_values(const stQuery_t *)
{
    Json answer(cJSON_CreateObject());
    cJSON *refused = cJSON_AddObjectToObject(answer.get(), "refused");
    for (const stPageValue_t &parameter : kValues) {
        // Longer than any rule allows, so a cut value is refused as too long.
        char value[4 * PARA_FIELD_SIZE];
        cgiFormResultType got = cgiFormString(parameter.name, value, sizeof(value));
        if (got != cgiFormSuccess && got != cgiFormTruncated)
            continue;
        if (const char *problem = PageValueProblem(parameter.name, value))
            cJSON_AddStringToObject(refused, parameter.name,
                                    PageValueRefusal(parameter.name, value, problem).c_str());
    }
    JsonText text(cJSON_PrintUnformatted(answer.get()));
    if (text != nullptr)
        fputs(text.get(), stdout);
    return 1;
}
