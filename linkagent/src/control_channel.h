// The sending side of linkagent's control messages: the broadcast control socket,
// the broadcast destination fixed at start, and the path of one message from its
// payload to the LAN. The daemon only sends; it never listens on these sockets.
#pragma once

#include "control_message.h"

#include <cstdint>
#include <netinet/in.h>

// Where a message goes and through which socket: selector 0 the unicast socket
// (never opened by this daemon), 1 the broadcast socket.
struct ControlDestination {
    sockaddr_in address;
    int selector;
};

constexpr int CONTROL_DEFAULT_LOCAL_PORT = 2020;

class ControlChannel {
public:
    ControlChannel() = default;
    ~ControlChannel() { Close(); }
    ControlChannel(const ControlChannel &) = delete;
    ControlChannel &operator=(const ControlChannel &) = delete;

    // The broadcast set-up: the destination is eth0's broadcast address at port
    // destPort, the socket is msg_udp_broadcast_init(localPort). Returns the
    // socket, or -1 (the destination is set up all the same).
    int Start(int localPort, int destPort);
    // Closes both sockets (NetCloseFd).
    void Close();

    // A UDP socket with broadcasts allowed, bound to eth0's address and port (0 or
    // less: 2020); it becomes the broadcast socket. Returns it, or -1.
    int msg_udp_broadcast_init(int port);

    // Sends through the socket the selector names; the bytes sent, or -1.
    int udp_send(const ControlDestination *destination, const void *data, int length,
                 int selector);
    // Sends a packed message whole; 0, or -1.
    int SendToPeer(const ControlDestination *destination, const ControlMessage *message);
    // Builds the status payload (address bytes, the current network mode, status)
    // and sends it as a message of the given type; 0, or -1.
    int start_heartbeat(const ControlDestination *destination, const uint8_t address[6],
                        int type, uint16_t status);
    // A message of type 1, 2, 4, 8 or 16 with eth0's current address and status to
    // the broadcast destination; 0, or -1 (also for any other type).
    int SendControlMessage(int type, uint16_t status);

    const ControlDestination &broadcast() const { return broadcast_; }
    // For tests: the sockets the selectors name.
    void UseSockets(int unicastSocket, int broadcastSocket, const ControlDestination &to);

private:
    int unicastSocket_ = -1;
    int broadcastSocket_ = -1;
    ControlDestination broadcast_ = {};
};
