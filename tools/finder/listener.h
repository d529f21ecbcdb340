// Where the finder hears the boxes. A packet socket sees every IPv4 datagram that
// reaches this host's cable for the control ports, whatever address it is sent
// to: a box set to an address of another subnet broadcasts to that subnet, which
// this host's own IP stack would drop, and the frame names the sender's hardware
// address. Without the right to open one (CAP_NET_RAW) the finder listens on
// UDP sockets instead: then only boxes of this host's subnets are heard, and
// hardware addresses come from the kernel's ARP table when it has them.
#pragma once

#include "sighting.h"

#include <set>
#include <string>
#include <vector>

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Listens for control messages to ports, on interface only when it is not
    // empty. 0, or -1 with the reason in *error. *note tells when the UDP sockets
    // stand in for the packet socket.
    int Open(const std::set<int> &ports, const std::string &interface, std::string *error,
             std::string *note);
    // Waits up to timeoutMs for messages and appends the boxes' sightings to *out.
    void Wait(int timeoutMs, std::vector<Sighting> *out);

private:
    // One datagram read (a box's sighting appended when it was one); false when
    // none was waiting.
    bool Read(int fd, std::vector<Sighting> *out);

    std::set<int> ports_;
    bool packet_ = false;
    std::vector<int> fds_;
};

// The hardware address that the ARP table (text in the format of /proc/net/arp)
// holds for address, complete entries only, as "aa:bb:cc:dd:ee:ff"; "" when none.
std::string ArpMac(const std::string &table, const std::string &address);
