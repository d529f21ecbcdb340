// The stored streams an output of the file module plays: one record per encoded
// frame, a 16-byte header and then the frame. Only the payload length is read;
// the other header bytes are left as their writer put them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct {
    uint8_t reserved0[4];
    uint8_t length[4];  // payload bytes, big-endian
    uint8_t reserved1[8];
} stStoredFrameHeader_t;

static_assert(sizeof(stStoredFrameHeader_t) == 16, "a stored frame header is 16 bytes");
static_assert(offsetof(stStoredFrameHeader_t, length) == 4, "length at byte 4");
static_assert(offsetof(stStoredFrameHeader_t, reserved1) == 8, "bytes 8 to 15 follow it");

inline uint32_t StoredFrameLength(const stStoredFrameHeader_t &header)
{
    return static_cast<uint32_t>(header.length[0]) << 24 |
           static_cast<uint32_t>(header.length[1]) << 16 |
           static_cast<uint32_t>(header.length[2]) << 8 | header.length[3];
}

// The header of a record carrying length bytes; the bytes not read are zero.
inline stStoredFrameHeader_t StoredFrameHeader(uint32_t length)
{
    stStoredFrameHeader_t header = {};
    header.length[0] = static_cast<uint8_t>(length >> 24);
    header.length[1] = static_cast<uint8_t>(length >> 16);
    header.length[2] = static_cast<uint8_t>(length >> 8);
    header.length[3] = static_cast<uint8_t>(length);
    return header;
}
