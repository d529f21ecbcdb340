/*
 * Sends the daemon's control messages over UDP on eth0. Start works out the broadcast destination
 * and opens the bound socket; after that SendControlMessage builds the payload, start_heartbeat
 * packs it, and SendToPeer passes it to udp_send, which picks the socket by the destination's
 * selector. Start or UseSockets has to come before the first send, as both the destination and the
 * socket are set there.
 */
#include "control_channel.h"

#include "debug_log.h"
#include "net_if.h"
#include "net_socket.h"
#include "network_mode.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

int ControlChannel::Start(int localPort, int destPort)
{
    char broadcastAddress[16];
    if (NetGetIfBroadcast("eth0", broadcastAddress) != 0)
        LogWrite(4, "get brdcast ip is failed!!!\n");
    printf("get brdcast ip is %s\n", broadcastAddress);
    memset(&broadcast_, 0, sizeof(broadcast_));
    broadcast_.address.sin_family = AF_INET;
    broadcast_.address.sin_port = htons((uint16_t)destPort);
    broadcast_.address.sin_addr.s_addr = inet_addr(broadcastAddress);
    // Selector 1 makes udp_send use the broadcast socket; 0 would mean the unicast one.
    broadcast_.selector = 1;
    if (msg_udp_broadcast_init(localPort) < 0) {
        LogWrite(4, "init UDP uniscast is failed!!!\n");
        return -1;
    }
    return broadcastSocket_;
}

void ControlChannel::Close()
{
    NetCloseFd(&unicastSocket_);
    NetCloseFd(&broadcastSocket_);
}

int ControlChannel::msg_udp_broadcast_init(int port)
{
    // Zero or a negative port asks for the default local port.
    if (port <= 0)
        port = CONTROL_DEFAULT_LOCAL_PORT;
    int sock = NetCreateSocket(2);
    if (sock < 0) {
        LogWrite(4, "func(%s),line[%d],create sock is faled!\n", __func__, __LINE__);
        return -1;
    }
    if (ZQ_Set_Sock_BoardCast(sock) < 0) {
        LogWrite(4, "ZQ_Set_Sock_BoardCast is failed!!!\n");
        NetCloseFd(&sock);
        return -1;
    }
    char address[16];
    if (NetGetIfAddr("eth0", address) != 0) {
        printf("get ip is failed!!!\n");
        NetCloseFd(&sock);
        return -1;
    }
    printf("broadcast get ip is %s!!!\n", address);
    if (NetBindAddr(sock, (uint16_t)port, address) != 0) {
        LogWrite(4, "bind is failed!!!\n");
        NetCloseFd(&sock);
        return -1;
    }
    // The member is replaced only after every step has worked, so a failed call closes just its
    // own new socket and leaves the earlier one in use.
    NetCloseFd(&broadcastSocket_);
    broadcastSocket_ = sock;
    return sock;
}

int ControlChannel::udp_send(const ControlDestination *destination, const void *data, int length,
                             int selector)
{
    if (destination == nullptr || data == nullptr || length == 0 || selector >= 3 ||
        selector < 0) {
        LogWrite(4, "fun(%s),line[%d],arg is null\n", __func__, __LINE__);
        return -1;
    }
    // Selector 2 passes the range check above but has no socket, so it fails without a log line.
    if (selector == 2)
        return -1;
    int sock = selector == 0 ? unicastSocket_ : broadcastSocket_;
    // Descriptor 0 counts as not open, like a negative one.
    if (sock <= 0) {
        LogWrite(4, "fun(%s),line[%d],socket_fd is < 0 error!!!!!!\n", __func__, __LINE__);
        return -1;
    }
    int sent = NetSendToRetry(sock, data, length, &destination->address);
    if (sent < 0) {
        LogWrite(4, "send failed\n");
        return -1;
    }
    return sent;
}

int ControlChannel::SendToPeer(const ControlDestination *destination,
                               const ControlMessage *message)
{
    if (destination == nullptr || message == nullptr) {
        LogWrite(4, "peer is null!!!!\n");
        return -1;
    }
    if (udp_send(destination, message, ControlMessageSize(*message), destination->selector) < 0) {
        LogWrite(4, "send msg is failed!!!!\n");
        return -1;
    }
    return 0;
}

int ControlChannel::start_heartbeat(const ControlDestination *destination,
                                    const uint8_t address[6], int type, uint16_t status)
{
    StatusPayload payload = MakeStatusPayload(address, CurrentNetworkMode(), status);
    ControlMessage message;
    // The order matters: when packing fails, the second half is skipped and the unfinished message
    // is not sent.
    if (PackMessage(type, &payload, sizeof(payload), &message) != 0 ||
        SendToPeer(destination, &message) != 0) {
        printf("start_heartbeat() failed.\n");
        return -1;
    }
    return 0;
}

int ControlChannel::SendControlMessage(int type, uint16_t status)
{
    char text[16];
    // The address is looked up for each message, so a changed eth0 address shows in the next one.
    // Without an address nothing is sent.
    if (NetGetIfAddr("eth0", text) != 0) {
        printf("get ip is failed!!!\n");
        return -1;
    }
    int octets[4] = {0, 0, 0, 0};
    sscanf(text, "%d.%d.%d.%d", &octets[0], &octets[1], &octets[2], &octets[3]);
    uint8_t address[6] = {(uint8_t)octets[0], (uint8_t)octets[1], (uint8_t)octets[2],
                          (uint8_t)octets[3], CONTROL_STATUS_PORT >> 8,
                          CONTROL_STATUS_PORT & 0xFF};
    // The accepted types are the single bits from 1 to 16; a combination such as 3 is refused with
    // -1.
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return start_heartbeat(&broadcast_, address, type, status);
    default:
        return -1;
    }
}

void ControlChannel::UseSockets(int unicastSocket, int broadcastSocket,
                                const ControlDestination &to)
{
    // The descriptors held before are overwritten, not closed, so the caller has to deal with open
    // ones first. Close will later act on the new pair.
    unicastSocket_ = unicastSocket;
    broadcastSocket_ = broadcastSocket;
    broadcast_ = to;
}
