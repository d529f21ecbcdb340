// linkagent's UDP control message, the status word it carries and the messages the
// daemon sends: the boot notice and the heartbeat.
//
// Receivers on the LAN take the box's address, network mode and status from it, so
// the layout is fixed byte by byte:
//
//   offset 0  marker, always 1
//          1  payload length n, 16 bits little-endian
//          3  0, 0
//          5  sequence number, 16 bits little-endian
//          7  message type
//          8  n payload bytes          (datagram length n + 8)
//
// Status payload (n = 9):
//
//   offset 0  IPv4 address of eth0, first octet first
//          4  the port number 2022, big-endian (0x07 0xE6)
//          6  network mode, 150 or 200
//          7  published status word, big-endian
#pragma once

#include <cstddef>
#include <cstdint>

// AppStatus bits.
constexpr uint16_t APP_STATUS_HDCP_OFF = 0x0001; // HDCP not active (set at start)
constexpr uint16_t APP_STATUS_HDCP_ON = 0x0002;  // HDCP active
constexpr uint16_t APP_STATUS_WEB = 0x0014;      // the web server runs
constexpr uint16_t APP_STATUS_MEDIA = 0x00C8;    // mediacast's media path runs
constexpr uint16_t APP_STATUS_INITIAL = APP_STATUS_HDCP_OFF;

// Message types. SendControlMessage also takes 4, 8 and 16.
constexpr int MSG_HEARTBEAT = 1;
constexpr int MSG_BOOT = 2;

constexpr uint8_t CONTROL_MARKER = 1;
constexpr uint16_t CONTROL_STATUS_PORT = 2022;

struct ControlMessageHeader {
    uint8_t marker;
    uint8_t length[2];   // little-endian
    uint8_t zero[2];
    uint8_t sequence[2]; // little-endian
    uint8_t type;
};
static_assert(sizeof(ControlMessageHeader) == 8, "ControlMessageHeader is 8 bytes");
static_assert(offsetof(ControlMessageHeader, length) == 1, "ControlMessageHeader layout");
static_assert(offsetof(ControlMessageHeader, zero) == 3, "ControlMessageHeader layout");
static_assert(offsetof(ControlMessageHeader, sequence) == 5, "ControlMessageHeader layout");
static_assert(offsetof(ControlMessageHeader, type) == 7, "ControlMessageHeader layout");

struct StatusPayload {
    uint8_t address[4];
    uint8_t port[2];    // big-endian
    uint8_t networkMode;
    uint8_t status[2];  // big-endian
};
static_assert(sizeof(StatusPayload) == 9, "StatusPayload is 9 bytes");
static_assert(offsetof(StatusPayload, port) == 4, "StatusPayload layout");
static_assert(offsetof(StatusPayload, networkMode) == 6, "StatusPayload layout");
static_assert(offsetof(StatusPayload, status) == 7, "StatusPayload layout");

// Room for the largest payload the daemon sends.
constexpr size_t CONTROL_PAYLOAD_MAX = sizeof(StatusPayload);

struct ControlMessage {
    ControlMessageHeader header;
    uint8_t payload[CONTROL_PAYLOAD_MAX];
};
static_assert(sizeof(ControlMessage) == 17, "ControlMessage is 17 bytes");
static_assert(offsetof(ControlMessage, payload) == 8, "ControlMessage layout");

// The payload length a packed message declares.
uint16_t ControlPayloadLength(const ControlMessage &message);
// The datagram length of a packed message: payload length + 8.
int ControlMessageSize(const ControlMessage &message);

// Fills out with the header and n payload bytes, taking the next sequence number
// (MsgSeqNext) whether or not the message is sent later. Returns 0, or -1 without
// taking a number when n is more than the message holds.
int PackMessage(int type, const void *payload, size_t n, ControlMessage *out);

// Reads a received datagram of size bytes as a message of this layout: the marker
// 1, a payload length that the datagram holds exactly, no more than the message
// holds. 0 with *out filled (the payload zero-padded), or -1 for anything else.
int UnpackMessage(const void *datagram, size_t size, ControlMessage *out);

// The status payload from the first four address bytes and the two port bytes of
// address (as SendControlMessage builds them), the network mode and the status.
StatusPayload MakeStatusPayload(const uint8_t address[6], int networkMode, uint16_t status);
