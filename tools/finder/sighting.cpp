/*
 * Decodes bytes from the network into the fields of a Sighting. UdpPayloadTo peels the IPv4 and
 * UDP headers off a packet and ReadStatusMessage reads the control message inside; both write
 * their outputs only on success. The Status functions turn the status word into flags and text.
 */
#include "sighting.h"

#include "control_message.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

std::string Dotted(const uint8_t a[4])
{
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

bool CarriesStatus(int type)
{
    return type == 1 || type == 2 || type == 4 || type == 8 || type == 16;
}

} // namespace

int ReadStatusMessage(const uint8_t *data, size_t size, Sighting *out)
{
    ControlMessage m;
    if (UnpackMessage(data, size, &m) != 0 || !CarriesStatus(m.header.type) ||
        ControlPayloadLength(m) != sizeof(StatusPayload))
        return -1;
    StatusPayload p;
    memcpy(&p, m.payload, sizeof(p));
    out->address = Dotted(p.address);
    out->type = m.header.type;
    // The two words differ in byte order: sequence bytes 34 12 give 0x1234, status bytes 00 DD
    // give 0x00DD.
    out->sequence = (uint16_t)(m.header.sequence[0] | m.header.sequence[1] << 8);
    out->mode = p.networkMode;
    out->status = (uint16_t)(p.status[0] << 8 | p.status[1]);
    return 0;
}

int UdpPayloadTo(const uint8_t *packet, size_t size, const std::set<int> &ports,
                 std::string *source, const uint8_t **payload, size_t *payloadSize)
{
    if (size < 20 || packet[0] >> 4 != 4)
        return -1;
    const size_t header = (size_t)(packet[0] & 0x0F) * 4;
    const size_t total = (size_t)(packet[2] << 8 | packet[3]);
    // Don't Fragment (0x4000) is masked out, so a packet with just that flag gives 0 and passes.
    const unsigned fragment = (unsigned)(packet[6] << 8 | packet[7]) & 0x3FFF;  // MF + offset
    // total may be smaller than size, since short Ethernet frames are padded; a larger one means
    // that the packet was cut.
    if (header < 20 || total < header + 8 || total > size || packet[9] != IPPROTO_UDP ||
        fragment != 0)
        return -1;
    const uint8_t *udp = packet + header;
    const size_t length = (size_t)(udp[4] << 8 | udp[5]);
    // length counts the 8 header bytes, so 8 is an empty payload.
    if (length < 8 || header + length > total || ports.count(udp[2] << 8 | udp[3]) == 0)
        return -1;
    *source = Dotted(packet + 12);
    *payload = udp + 8;
    *payloadSize = length - 8;
    return 0;
}

// All bits of the mask must be set, while StatusHdcp is content with any one.
bool StatusWeb(uint16_t status)
{
    return (status & APP_STATUS_WEB) == APP_STATUS_WEB;
}

bool StatusMedia(uint16_t status)
{
    return (status & APP_STATUS_MEDIA) == APP_STATUS_MEDIA;
}

bool StatusHdcp(uint16_t status)
{
    return (status & APP_STATUS_HDCP_ON) != 0;
}

std::string StatusText(uint16_t status)
{
    char text[48];
    snprintf(text, sizeof(text), "0x%04X %s %s %s", status, StatusWeb(status) ? "web" : "no-web",
             StatusMedia(status) ? "media" : "no-media",
             StatusHdcp(status) ? "hdcp-on" : "hdcp-off");
    return text;
}
