// The value checks against the C library's readers: a dotted address passes exactly
// when inet_pton reads it, and whatever passes holds nothing a tool could take for
// an option or a further word.
#include "net_values.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/ether.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *value = text.c_str();

    in_addr addr;
    bool dotted = IsDottedIpv4(value);
    if (dotted != (inet_pton(AF_INET, value, &addr) == 1))
        abort();
    if (dotted && strspn(value, "0123456789.") != strlen(value))
        abort();

    if (IsMacAddress(value)) {
        ether_addr mac;
        if (strlen(value) != 17 || strspn(value, "0123456789abcdefABCDEF:") != 17 ||
            ether_aton_r(value, &mac) == nullptr)
            abort();
    }
    return 0;
}
