// One sighting of a box: a boot notice or heartbeat that linkagent broadcast,
// as a listener on the LAN reads it off the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct Sighting {
    std::string address;  // the address the box says its eth0 has
    std::string sender;   // the datagram's IPv4 source
    std::string mac;      // the sender's hardware address, "" when not known
    int type = 0;         // MSG_BOOT, MSG_HEARTBEAT, ...
    uint16_t sequence = 0;
    int mode = 0;         // network mode, 150 or 200
    uint16_t status = 0;  // the published AppStatus word
    double at = 0;        // wall clock, seconds since the epoch
};

// The control message in a UDP payload; only those that carry the status payload
// tell of a box. 0 with the message's fields in *out (address, type, sequence,
// mode, status), or -1.
int ReadStatusMessage(const uint8_t *data, size_t size, Sighting *out);

// The UDP payload of an IPv4 packet (from its IP header on) sent to one of ports:
// not a fragment, lengths consistent. 0 with the payload's place and the packet's
// source address, or -1.
int UdpPayloadTo(const uint8_t *packet, size_t size, const std::set<int> &ports,
                 std::string *source, const uint8_t **payload, size_t *payloadSize);

// "0x00DD web media hdcp-off": the status word and what its bits say.
std::string StatusText(uint16_t status);
bool StatusWeb(uint16_t status);
bool StatusMedia(uint16_t status);
bool StatusHdcp(uint16_t status);
