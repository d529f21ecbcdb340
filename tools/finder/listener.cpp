/*
 * Turns datagrams on the control ports into sightings. Open comes first and settles on one packet
 * socket or on one UDP socket a port; packet_ records which, because the two deliver different
 * bytes: whole IPv4 packets or bare UDP payloads. Wait polls the sockets and drains the ready ones
 * through Read, which strips the headers where there are any, parses the message and adds sender,
 * hardware address and time. The destructor closes the sockets.
 */
#include "listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

double Now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

// A kernel filter that passes only unfragmented UDP to one of ports, so that the
// boxes' streams on the same cable never reach the finder.
std::vector<sock_filter> PortFilter(const std::set<int> &ports)
{
    // Offsets count from the IP header, as the socket delivers no link header. jt and jf are
    // numbers of instructions to skip after the jump; those that depend on how many ports there
    // are stay 0 here and are filled in below.
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),                  // IP protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 0), // patched: to drop
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),                  // flags and fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 0, 1),     // a fragment: to drop
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                 // X = IP header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                  // UDP destination port
    };
    for (int port : ports)
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)port, 0, 0));
    // With two ports the compares sit at 7 and 8, drop at 9 and accept at 10. The UDP test at 1
    // then skips 7 to reach 9, and the port tests skip 2 and 1 to reach 10; a port that does not
    // match falls through to the next compare and at last into drop. Skips are 8 bits wide, so at
    // most 250 ports fit.
    const size_t accept = code.size() + 1, drop = code.size();
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFF));
    code[1].jf = (uint8_t)(drop - 2);
    for (size_t i = 7; i < drop; ++i)
        code[i].jt = (uint8_t)(accept - i - 1);
    return code;
}

std::string MacText(const uint8_t *a)
{
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4],
             a[5]);
    return text;
}

std::string ReadArpTable()
{
    std::ifstream in("/proc/net/arp");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string ArpMac(const std::string &table, const std::string &address)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        char ip[64], type[16], flags[16], mac[64];
        if (sscanf(line.c_str(), "%63s %15s %15s %63s", ip, type, flags, mac) != 4 || address != ip)
            continue;
        // Flags of 0x0 mark an entry without a resolved hardware address; 0x2 and 0x6 pass.
        if ((strtoul(flags, nullptr, 16) & 0x2) == 0)  // ATF_COM: resolved
            continue;
        return mac;
    }
    return "";
}

Listener::~Listener()
{
    for (int fd : fds_)
        close(fd);
}

int Listener::Open(const std::set<int> &ports, const std::string &interface, std::string *error,
                   std::string *note)
{
    ports_ = ports;
    // Index 0 binds the packet socket to every interface, so a name that is not found must stop
    // here and not go on with 0.
    unsigned index = 0;
    if (!interface.empty() && (index = if_nametoindex(interface.c_str())) == 0) {
        *error = "no interface '" + interface + "'";
        return -1;
    }
    // SOCK_DGRAM takes the link header off, so the data starts at the IP header, where PortFilter
    // and UdpPayloadTo expect it.
    int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd >= 0) {
        std::vector<sock_filter> code = PortFilter(ports);
        sock_fprog program{(unsigned short)code.size(), code.data()};
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = (int)index;
        if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 ||
            bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof(where)) != 0) {
            *error = std::string("packet socket: ") + strerror(errno);
            close(fd);
            return -1;
        }
        packet_ = true;
        fds_.push_back(fd);
        return 0;
    }
    // Only a missing right leads on to the UDP sockets; other failures end here.
    if (errno != EPERM && errno != EACCES) {
        *error = std::string("packet socket: ") + strerror(errno);
        return -1;
    }
    *note = "no right to a packet socket (CAP_NET_RAW): listening on UDP, so only boxes of this "
            "host's subnets are heard, their hardware addresses from the ARP table";
    for (int port : ports) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons((uint16_t)port);
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
            (!interface.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                                              (socklen_t)interface.size()) != 0) ||
            bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof(any)) != 0) {
            *error = "UDP port " + std::to_string(port) + ": " + strerror(errno);
            // Sockets opened for earlier ports stay in fds_ for the destructor to close.
            if (fd >= 0)
                close(fd);
            return -1;
        }
        fds_.push_back(fd);
    }
    return 0;
}

// True means that a datagram was taken off the socket, even one that is no box's message, so that
// Wait keeps draining; only a failed recvfrom, an empty queue included, gives false.
bool Listener::Read(int fd, std::vector<Sighting> *out)
{
    uint8_t data[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    const ssize_t n = recvfrom(fd, data, sizeof(data), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&from), &length);
    if (n < 0)
        return false;
    Sighting s;
    const uint8_t *message = data;
    size_t size = (size_t)n;
    if (packet_) {
        const sockaddr_ll &frame = reinterpret_cast<const sockaddr_ll &>(from);
        if (UdpPayloadTo(data, size, ports_, &s.sender, &message, &size) != 0)
            return true;
        if (frame.sll_halen == 6)
            s.mac = MacText(frame.sll_addr);
    } else {
        char sender[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(from).sin_addr, sender,
                  sizeof(sender));
        s.sender = sender;
    }
    if (ReadStatusMessage(message, size, &s) != 0)
        return true;
    // Looked up only for accepted messages, as it reads the whole table each time, and by the
    // datagram's source, not by the address in the message.
    if (!packet_)
        s.mac = ArpMac(ReadArpTable(), s.sender);
    s.at = Now();
    out->push_back(s);
    return true;
}

void Listener::Wait(int timeoutMs, std::vector<Sighting> *out)
{
    std::vector<pollfd> waits;
    for (int fd : fds_)
        waits.push_back({fd, POLLIN, 0});
    // A timeout and a wait cut short by a signal both return with *out as it was, so the caller
    // can look at its stop flag.
    if (poll(waits.data(), waits.size(), timeoutMs) <= 0)
        return;
    for (const pollfd &w : waits) {
        if ((w.revents & POLLIN) == 0)
            continue;
        // Whatever has come meanwhile (a bounded batch), then back to the
        // caller's clock.
        for (int i = 0; i < 256; ++i)
            if (!Read(w.fd, out))
                break;
    }
}
