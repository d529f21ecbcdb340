// RTCP from the LAN reaches the session's reader unchecked: it must neither read
// out of bounds nor note a source from outside the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtcp_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t notes = 0;
    bool ok = kes::rtp::RtcpReadCompound(data, size,
                                         [&](uint32_t, kes::rtp::RtcpSourceNote::Kind) { ++notes; });
    // Every note needs at least four bytes of its own.
    if (notes > size / 4 || (ok && size < 8))
        abort();
    return 0;
}
