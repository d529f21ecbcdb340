#include "rtp_random.h"

#include <cerrno>
#include <chrono>
#include <sys/random.h>
#include <unistd.h>

namespace kes::rtp {

uint32_t RtpRandom32()
{
    uint32_t v = 0;
    ssize_t got;
    do {
        got = getrandom(&v, sizeof(v), 0);
    } while (got < 0 && errno == EINTR);
    if (got == ssize_t(sizeof(v)))
        return v;
    // Without the kernel's generator, clock and pid still keep two boxes that
    // start together apart (RFC 3550 appendix A.6 mixes the same kind of sources).
    uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t x = t ^ (uint64_t(getpid()) << 32) ^ 0x9E3779B97F4A7C15ull;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return uint32_t(x);
}

double RtpRandomUnit() { return RtpRandom32() / 4294967296.0; }

}  // namespace kes::rtp
