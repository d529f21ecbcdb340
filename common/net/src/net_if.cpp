/*
 * Answers questions about a network interface with ioctl calls, each on a short-lived datagram
 * socket that carries no traffic and only gives the call something to address. The two address
 * queries share one helper and differ in the request they pass and in what a failure leaves in
 * out. The link query asks the driver through ethtool instead, with its result structure hung on
 * the request.
 */
#include "net_if.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void FillName(ifreq &ifr, const char *ifname)
{
    memset(&ifr, 0, sizeof(ifr));
    // At most 15 bytes go into the cleared field, so a longer name still ends in a null.
    strncpy(ifr.ifr_name, ifname != nullptr ? ifname : "eth0", IFNAMSIZ - 1);
}

// Asks for one of the interface's IPv4 addresses on a socket of its own and
// writes it as dotted text. A socket that cannot be opened makes the ioctl fail.
int QueryIfAddr(const char *ifname, unsigned long request, char *out)
{
    ifreq ifr;
    FillName(ifr, ifname);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int rc = ioctl(sock, request, &ifr);
    if (sock >= 0)
        close(sock);
    if (rc != 0)
        return -1;
    // Both requests answer in the same union, so ifr_addr also reads the broadcast address.
    const sockaddr_in *sa = reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr);
    strcpy(out, inet_ntoa(sa->sin_addr));
    return 0;
}

}  // namespace

int NetGetIfAddr(const char *ifname, char *out)
{
    return QueryIfAddr(ifname, SIOCGIFADDR, out);
}

int NetGetIfBroadcast(const char *ifname, char *out)
{
    if (QueryIfAddr(ifname, SIOCGIFBRDADDR, out) == 0)
        return 0;
    strcpy(out, "0.0.0.0");
    return -1;
}

int NetGetLinkState(const char *ifname)
{
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        puts("[ETHTOOL]:socket error");
        return 2;
    }

    ethtool_value link{};
    link.cmd = ETHTOOL_GLINK;
    ifreq ifr;
    FillName(ifr, ifname);
    ifr.ifr_data = reinterpret_cast<char *>(&link);
    if (ioctl(sock, SIOCETHTOOL, &ifr) != 0) {
        printf("[ETHTOOL]ETHTOOL_GLINK failed: %s\n", strerror(errno));
        close(sock);
        return 2;
    }
    close(sock);
    return link.data != 0 ? 0 : 1;
}
