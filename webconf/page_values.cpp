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
#include <vector>

namespace {

// kNetwork: a member eth0 takes, judged beside the others (net_values.h); kIpv4: an
// address stored and shown only, so only its form matters.
enum Rule { kNetwork, kIpv4, kCount, kCode, kLinkMode, kPackageName, kPackageSize };

struct stPageValue_t {
    const char *name;    // the parameter's name in the page's requests
    const char *member;  // what the box stores it as, for the traces
    Rule rule;
    NetMember network;   // for kNetwork, the member
};

const stPageValue_t kValues[] = {
    {"ipv4_addr", "ip", kNetwork, NET_IP},
    {"ipv4_mask", "netmask", kNetwork, NET_NETMASK},
    {"ipv4_gateway", "gateway", kNetwork, NET_GATEWAY},
    {"ipv4_mac", "mac", kNetwork, NET_MAC},
    {"TX_ip", "tx_ip", kIpv4, NET_MEMBER_COUNT},
    {"stream_chn", "stream_id", kCount, NET_MEMBER_COUNT},
    {"network_mod", "network_mod", kLinkMode, NET_MEMBER_COUNT},
    {"Resolution", "resolution", kCode, NET_MEMBER_COUNT},
    {"update_file_name", "update file name", kPackageName, NET_MEMBER_COUNT},
    // Asked by the page before an upload, which the box refuses beyond the limit.
    {"update_file_size", "update file size", kPackageSize, NET_MEMBER_COUNT},
};
const int kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// Action 7 takes names longer than 6 characters, and the package lies in /tmp under
// a path of at most 63.
const size_t kPackageNameMin = 7;
// sizeof counts the terminating NUL, so this is 63 - 6 + 1 = 58, and the longest path has 5 + 58 =
// 63 characters. PageValueRule states 7 and 58 as plain text, which has to change along with these
// limits.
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
    // Blanks, a '+' and a lone "-" fail here, before strtoll could accept or skip them.
    if (digits[0] == '\0' || strspn(digits, "0123456789") != strlen(digits))
        return false;
    // strtoll sets errno only on failure, so an old value has to be cleared. 2147483648 fits long
    // long but is refused by the INT_MAX test.
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    return errno == 0 && value >= INT_MIN && value <= INT_MAX;
}

const char *PackageNameProblem(const char *text)
{
    const size_t length = strlen(text);
    // Characters come before length, so "a b" is told about its blank and not that it is too
    // short. '/' is not in the set, so the name stays a single path step.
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
    // Bytes from 0x80 up fail whether char is signed (below 0x20) or unsigned (above 0x7e).
    for (const char *p = text; *p != '\0'; p++, length++)
        if (*p < 0x20 || *p > 0x7e)
            return false;
    return length < PARA_FIELD_SIZE;
}

// The network members among the values of names, in the order of kNetMembers; null
// for those not given.
void NetworkValues(const char *const *names, const char *const *values, int count,
                   const char *network[NET_MEMBER_COUNT])
{
    for (int m = 0; m < NET_MEMBER_COUNT; m++)
        network[m] = nullptr;
    for (int i = 0; i < count; i++) {
        const stPageValue_t *found = Find(names[i]);
        if (found != nullptr && found->rule == kNetwork)
            network[found->network] = values[i];
    }
}

} // namespace

const char *PageValueProblem(const char *name, const char *value, const char *const network[NET_MEMBER_COUNT])
{
    const stPageValue_t *found = Find(name);
    if (found == nullptr)
        return nullptr;
    if (value == nullptr)
        return "is missing";
    switch (found->rule) {
    case kNetwork: {
        const char *alone[NET_MEMBER_COUNT] = {};
        const char *const *given = network != nullptr ? network : alone;
        const char *values[NET_MEMBER_COUNT];
        for (int m = 0; m < NET_MEMBER_COUNT; m++)
            values[m] = m == found->network ? value : given[m];
        return NetSettingCheck(found->network, values);
    }
    case kIpv4:
        return NetValueCheck(NET_VALUE_IPV4, value);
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
    case kNetwork:
        return NetSettingRule(found->network);
    case kIpv4:
        return NetValueRule(NET_VALUE_IPV4);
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

// For stream_chn, "12a" gives "'12a' is not a whole number of 0 or more; the box takes a whole
// number of 0 to 2147483647". The problem must not be null.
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
    std::vector<const char *> texts;
    for (int i = 0; i < count; i++)
        texts.push_back(values[i]);
    const char *network[NET_MEMBER_COUNT];
    NetworkValues(names, texts.data(), count, network);
    for (int i = 0; i < count; i++) {
        if (const char *problem = PageValueProblem(names[i], values[i], network)) {
            TraceWrite(TRACE_MAIN, "%s\n", NetValueRefusal(Find(names[i])->member, values[i], problem).c_str());
            return -1;
        }
    }
    return 0;
}

int network_check_values(const stQuery_t *)
{
    // Longer than any rule allows, so a cut value is refused as too long.
    char value[kValueCount][4 * PARA_FIELD_SIZE];
    const char *names[kValueCount];
    const char *given[kValueCount];
    int count = 0;
    for (const stPageValue_t &parameter : kValues) {
        cgiFormResultType got = cgiFormString(parameter.name, value[count], sizeof(value[count]));
        if (got != cgiFormSuccess && got != cgiFormTruncated)
            continue;
        names[count] = parameter.name;
        given[count] = value[count];
        count++;
    }
    // The network values the page sends together are judged together.
    const char *network[NET_MEMBER_COUNT];
    NetworkValues(names, given, count, network);
    Json answer(cJSON_CreateObject());
    cJSON *refused = cJSON_AddObjectToObject(answer.get(), "refused");
    for (int i = 0; i < count; i++)
        if (const char *problem = PageValueProblem(names[i], given[i], network))
            cJSON_AddStringToObject(refused, names[i], PageValueRefusal(names[i], given[i], problem).c_str());
    JsonText text(cJSON_PrintUnformatted(answer.get()));
    if (text != nullptr)
        fputs(text.get(), stdout);
    return 1;
}
