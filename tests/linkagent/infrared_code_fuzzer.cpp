// Infrared codes come from the LAN unchecked: any datagram must decode within the
// code buffer, at (length - 1) / 2 bytes of at most 64 received, zero beyond them
// except for the marks in bytes 8 and 9.
#include "infrared_code.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t code[INFRARED_CODE_MAX];
    int received = size > 1000 ? 1000 : (int)size;
    int n = DecodeInfraredCode(data, received, code);
    int cut = received > INFRARED_DATAGRAM_MAX ? INFRARED_DATAGRAM_MAX : received;
    if (n != (cut > 0 ? (cut - 1) / 2 : 0) || n > INFRARED_CODE_MAX)
        abort();
    for (int i = n; i < INFRARED_CODE_MAX; i++)
        if (code[i] != 0 && i != 8 && i != 9)
            abort();
    // A line control byte never goes out unmarked.
    for (int i = 0; i < n; i++)
        if (code[i] == 0x0A || code[i] == 0x0D)
            abort();
    return 0;
}
