/*
 * Turns hexadecimal text into transmitter bytes in two passes, decoding first and marking line
 * controls second.
 */
#include "infrared_code.h"

#include <cstring>

namespace {

int DigitValue(uint8_t c)
{
    // 58 is the character after '9': '7' (55) gives 7, 'B' (66) gives 11.
    return c < 58 ? c - 48 : c - 55;
}

// Bit 7 on a line control byte, and its position in the mark byte for 2..9.
void Mark(uint8_t code[INFRARED_CODE_MAX], int i, uint8_t control, int markByte)
{
    if (code[i] != control)
        return;
    // A 0x0A at index 3 becomes 0x8A and sets bit 1 of byte 8.
    code[i] |= 0x80;
    if (i >= 2 && i <= 9)
        code[markByte] |= (uint8_t)(1u << (i - 2));
}

} // namespace

int DecodeInfraredCode(const uint8_t *received, int receivedLength,
                       uint8_t out[INFRARED_CODE_MAX])
{
    memset(out, 0, INFRARED_CODE_MAX);
    if (receivedLength > INFRARED_DATAGRAM_MAX)
        receivedLength = INFRARED_DATAGRAM_MAX;
    // 9 bytes received give 4 codes; the limit of 64 gives 31, which fits out.
    int count = receivedLength > 0 ? (receivedLength - 1) / 2 : 0;
    for (int i = 0; i < count; i++)
        out[i] = (uint8_t)(DigitValue(received[2 * i]) * 16 + DigitValue(received[2 * i + 1]));
    // A separate pass, because decoding would overwrite marks already made in bytes 8 and 9.
    for (int i = 0; i < count; i++) {
        Mark(out, i, 0x0A, 8);
        Mark(out, i, 0x0D, 9);
    }
    return count;
}
