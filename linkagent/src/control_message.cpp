#include "control_message.h"

#include "msg_seq.h"

#include <cstring>

uint16_t ControlPayloadLength(const ControlMessage &message)
{
    return (uint16_t)(message.header.length[0] | message.header.length[1] << 8);
}

int ControlMessageSize(const ControlMessage &message)
{
    return ControlPayloadLength(message) + (int)sizeof(ControlMessageHeader);
}

int PackMessage(int type, const void *payload, size_t n, ControlMessage *out)
{
    if (n > CONTROL_PAYLOAD_MAX)
        return -1;
    // Clears the header's two zero bytes and the payload bytes beyond n, which nothing below
    // writes.
    memset(out, 0, sizeof(*out));
    out->header.marker = CONTROL_MARKER;
    out->header.length[0] = (uint8_t)(n & 0xFF);
    out->header.length[1] = (uint8_t)(n >> 8);
    uint16_t sequence = MsgSeqNext();
    out->header.sequence[0] = (uint8_t)(sequence & 0xFF);
    out->header.sequence[1] = (uint8_t)(sequence >> 8);
    out->header.type = (uint8_t)type;
    if (n > 0)
        memcpy(out->payload, payload, n);
    return 0;
}

int UnpackMessage(const void *datagram, size_t size, ControlMessage *out)
{
    if (datagram == nullptr || size < sizeof(ControlMessageHeader) || size > sizeof(ControlMessage))
        return -1;
    ControlMessage m;
    memset(&m, 0, sizeof(m));
    memcpy(&m, datagram, size);
    if (m.header.marker != CONTROL_MARKER || (size_t)ControlMessageSize(m) != size)
        return -1;
    *out = m;
    return 0;
}

StatusPayload MakeStatusPayload(const uint8_t address[6], int networkMode, uint16_t status)
{
    StatusPayload p;
    memcpy(p.address, address, sizeof(p.address));
    // Copied as they stand, so the caller must supply the port high byte first.
    p.port[0] = address[4];
    p.port[1] = address[5];
    p.networkMode = (uint8_t)networkMode;
    // High byte first, unlike the header's fields: 0x0015 becomes 00 15.
    p.status[0] = (uint8_t)(status >> 8);
    p.status[1] = (uint8_t)(status & 0xFF);
    return p;
}
