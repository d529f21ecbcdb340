/*
 * Reads eth0's settings with ioctl calls, changes the card with the ip tool and edits the box's
 * JSON configuration. Eth0Settings derives a gateway and a hardware address from eth0's address
 * and mask, and ApplyLanSettings stores them in a file's "netinfo". Order matters: PowerOffEth0
 * flushes the address, so Eth0Settings has to run before it, and the address it puts back must
 * come from an earlier Eth0HardwareAddress.
 */
#include "lan_config.h"

#include "file_ops.h"
#include "program_spawn.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Serves both SIOCGIFADDR and SIOCGIFNETMASK: the two answers share one union in ifreq, so
// ifr_addr reads the netmask as well. On failure *out is left unset.
int Eth0Address(unsigned long request, in_addr *out)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ifreq ifr{};
    strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    int result = ioctl(fd, request, &ifr);
    close(fd);
    if (result != 0)
        return -1;
    *out = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr)->sin_addr;
    return 0;
}

// Runs the ip tool with words; whether it succeeded.
bool Ip(const std::vector<std::string> &words)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), words.begin(), words.end());
    pid_t pid = SpawnProgram(ArgvPointers(argv).data(), -1);
    if (pid >= 0 && WaitProgram(pid) == 0)
        return true;
    std::string line;
    for (const std::string &word : argv)
        line += (line.empty() ? "" : " ") + word;
    fprintf(stderr, "boxsim: '%s' failed\n", line.c_str());
    return false;
}

std::string Dotted(in_addr a)
{
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof(text)) ? text : "";
}

// Replacing keeps the member's place in the object, while a new one goes to the end. The object
// takes over the item and frees it with the document.
void SetString(cJSON *object, const char *name, const std::string &value)
{
    cJSON *item = cJSON_CreateString(value.c_str());
    if (cJSON_GetObjectItemCaseSensitive(object, name) != nullptr)
        cJSON_ReplaceItemInObjectCaseSensitive(object, name, item);
    else
        cJSON_AddItemToObject(object, name, item);
}

} // namespace

int Eth0Settings(LanSettings *settings)
{
    in_addr ip, mask;
    if (Eth0Address(SIOCGIFADDR, &ip) != 0 || Eth0Address(SIOCGIFNETMASK, &mask) != 0)
        return -1;
    in_addr gateway;
    gateway.s_addr = htonl((ntohl(ip.s_addr) & ntohl(mask.s_addr)) | 1);
    const uint32_t host = ntohl(ip.s_addr);
    char mac[18];
    snprintf(mac, sizeof(mac), "02:4B:45:%02X:%02X:%02X", (host >> 16) & 0xFF,
             (host >> 8) & 0xFF, host & 0xFF);
    settings->ip = Dotted(ip);
    settings->netmask = Dotted(mask);
    settings->gateway = Dotted(gateway);
    settings->mac = mac;
    return 0;
}

std::string Eth0HardwareAddress()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    ifreq ifr{};
    strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
    int result = ioctl(fd, SIOCGIFHWADDR, &ifr);
    close(fd);
    if (result != 0)
        return "";
    // Read as unsigned, because a plain char of 0x80 or more could be sign-extended and print as
    // ffffff80.
    const auto *bytes = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
             bytes[4], bytes[5]);
    return text;
}

int PowerOffEth0(const std::string &hardwareAddress)
{
    // Down first: the routes through eth0 go with it, and a card takes a new
    // hardware address only while down.
    bool ok = Ip({"link", "set", "dev", "eth0", "down"});
    // The call stands before "&& ok" so that each step runs even after an earlier one failed; the
    // other way round, the first failure would skip the rest.
    ok = Ip({"addr", "flush", "dev", "eth0"}) && ok;
    ok = Ip({"route", "flush", "dev", "eth0"}) && ok;
    ok = Ip({"neigh", "flush", "dev", "eth0"}) && ok;
    ok = Ip({"link", "set", "dev", "eth0", "address", hardwareAddress}) && ok;
    return ok ? 0 : -1;
}

int ApplyLanSettings(const std::string &path, const LanSettings &settings)
{
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(ReadText(path).c_str()),
                                                         cJSON_Delete);
    cJSON *netinfo = doc ? cJSON_GetObjectItemCaseSensitive(doc.get(), "netinfo") : nullptr;
    // One test covers an unreadable file, broken JSON and a missing or wrongly typed member, as
    // each leaves netinfo null or not an object.
    if (!cJSON_IsObject(netinfo)) {
        fprintf(stderr, "boxsim: %s has no \"netinfo\" object\n", path.c_str());
        return -1;
    }
    SetString(netinfo, "ip", settings.ip);
    SetString(netinfo, "netmask", settings.netmask);
    SetString(netinfo, "gateway", settings.gateway);
    SetString(netinfo, "mac", settings.mac);
    SetString(netinfo, "tx_ip", settings.ip);
    // Compact, as the box's own writer leaves the file.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(doc.get()),
                                                      cJSON_free);
    // The file is written only once the whole text exists, so a failed print leaves the old
    // content in place.
    return text ? WriteText(path, text.get()) : -1;
}
