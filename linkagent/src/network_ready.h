// Whether the network is usable, so that control messages may be sent: the link
// of eth0 must be up and one host of the LAN client list must answer a ping, or
// enough probes must have failed in a row that waiting longer would only keep the
// box silent.
#pragma once

#include "client_list.h"

#include <cstdint>
#include <functional>

struct NetReadiness {
    uint8_t netReady = 0;      // NetReady
    uint8_t probeFailures = 0; // failed probes, kept across outages
    uint8_t probeLimit = 1;    // from the command line, at least 1
};

// One step of the rule, run in every duty pass with the link state of eth0 (0 up)
// and the probe to run while the network is not ready (0 reachable).
void NetReadinessStep(NetReadiness *r, int linkState, const std::function<int()> &probe);

// The reachability probe: one entry of the client list per probe, walking the list
// from its end towards its beginning and wrapping around.
class ClientProbe {
public:
    // Reads the list and starts the walk at its last entry; prints the index.
    void Start();
    // 0 reachable (also when the list has no entries), -1 not reachable or the list
    // unreadable, -2 only the own address and the loopback address to probe.
    // ownAddress is eth0's address, or empty.
    int ProbeNextClient(const char *ownAddress);

    int index() const { return index_; }

private:
    char table_[CLIENT_LIST_MAX][CLIENT_IP_SIZE];
    int index_ = 0;
};

// Runs "ping -c 1 -W 1 <address>" (an argument vector; the address is a checked
// dotted IPv4 text from the client list): 0 when it printed a reply line, else -1.
int PingOnce(const char *address);
