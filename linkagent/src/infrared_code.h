// The text of an infrared code as peers send it over UDP, and the bytes that go to
// the infrared transmitter's UART.
//
// The datagram is a text of hexadecimal digit pairs followed by one terminator byte
// (a line feed, usually), which is dropped; an odd digit left over is ignored.
// Digits are read as the transmitter's firmware expects them: c - '0' below ':' and
// c - 55 otherwise, so upper-case 'A' to 'F' give 10 to 15 (and lower-case letters
// give other values).
//
// The transmitter takes 0x0A and 0x0D as line controls, so both are sent with bit 7
// set (0x8A, 0x8D); for bytes 2 to 9 the position of such a byte is also recorded,
// in byte 8 for 0x0A and byte 9 for 0x0D (bit i - 2), so the far end can restore
// them. The marks are made in place and in index order, so bytes 8 and 9 are tested
// with earlier marks already in them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int INFRARED_DATAGRAM_MAX = 64;
// Decoded bytes at most, with room for the marks in bytes 8 and 9.
constexpr int INFRARED_CODE_MAX = INFRARED_DATAGRAM_MAX / 2;

// Decodes the received bytes (terminator included) into out and marks the line
// controls; returns the number of code bytes, (received - 1) / 2. out holds
// INFRARED_CODE_MAX bytes and is zero beyond the result.
int DecodeInfraredCode(const uint8_t *received, int receivedLength,
                       uint8_t out[INFRARED_CODE_MAX]);
