#include "request_origin.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// A host and port as compared: lower case, without the port HTTP takes anyway.
std::string Normal(std::string authority)
{
    for (char &c : authority)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const std::string port = ":80";
    if (authority.size() > port.size() && authority.compare(authority.size() - port.size(), port.size(), port) == 0)
        authority.resize(authority.size() - port.size());
    return authority;
}

// The host and port of an http:// address, "" for any other text.
std::string Authority(const char *address)
{
    const char scheme[] = "http://";
    if (strncasecmp(address, scheme, sizeof(scheme) - 1) != 0)
        return std::string();
    const char *start = address + sizeof(scheme) - 1;
    std::string authority(start, strcspn(start, "/?#"));
    // user:password@ names no site.
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return Normal(authority);
}

// A header's text as the log shows it: printable, and not too long to read.
std::string Shown(const char *text)
{
    std::string shown;
    for (const char *p = text; *p != '\0' && shown.size() < 200; p++)
        shown += *p >= 0x20 && *p < 0x7f ? *p : '?';
    return shown;
}

} // namespace

bool RequestFromOtherSite(std::string *why)
{
    const char *origin = getenv("HTTP_ORIGIN");
    const char *referer = getenv("HTTP_REFERER");
    const char *header = origin != nullptr ? "Origin" : "Referer";
    const char *named = origin != nullptr ? origin : referer;
    if (named == nullptr)
        return false;
    const char *host = getenv("HTTP_HOST");
    const std::string site = Authority(named);
    if (host != nullptr && !site.empty() && site == Normal(host))
        return false;
    *why = std::string(header) + " '" + Shown(named) + "' names another site than the box (Host '" +
           Shown(host != nullptr ? host : "") + "')";
    return true;
}
