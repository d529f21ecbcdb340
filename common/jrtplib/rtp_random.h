// Random numbers for the identifiers RFC 3550 wants unpredictable (SSRC, first
// sequence number, first timestamp) and for the RTCP interval's spread.
#pragma once

#include <cstdint>

namespace kes::rtp {

uint32_t RtpRandom32();

// Uniform in [0, 1).
double RtpRandomUnit();

}  // namespace kes::rtp
