// The infrared relay: codes that a peer on the LAN sends as hexadecimal text to
// the box's own address go to the UART of the infrared transmitter. One direction
// only, one worker thread ("kvm_infrared").
//
// Only peers on eth0's own subnet are heard: the socket is bound to the box's
// unicast address, and a datagram whose sender lies outside that subnet (routed
// in from elsewhere) is dropped before it reaches the transmitter.
#pragma once

#include "uart.h"

#include <atomic>
#include <cstdint>
#include <netinet/in.h>

constexpr int INFRARED_DEFAULT_PORT = 4321;

// The subnet whose hosts may send codes, in network byte order.
struct InfraredLan {
    uint32_t address;
    uint32_t netmask;
};

// Opens /dev/ttyS0, /dev/ttyS1 or /dev/ttyS2 (id 0, 1, 2) write-only and
// synchronous. Returns the descriptor, or -1.
int infrared_init(Uart *uart, int id);

// A UDP socket bound to eth0's address and port; *lan becomes eth0's subnet.
// Returns the socket, or -1.
int infrared_init_net(int port, InfraredLan *lan);

// Whether a datagram from sender may drive the transmitter.
bool InfraredSenderOnLan(const InfraredLan &lan, const sockaddr_in &sender);

// Waits for one datagram, decodes it and writes the code to the UART in one write;
// a short write discards the UART's pending output. debug prints every byte.
void RelayInfraredOnce(int sock, Uart *uart, int debug, const InfraredLan &lan);

struct InfraredRelayArgs {
    const uint8_t *debug;            // the infrared debug flag
    int port;                        // the UDP port ("ins_port")
    const std::atomic<int> *running; // the daemon's running flag
};

// The relay thread's body; args stays valid while the process runs.
void *InfraredRelayThread(void *args);
