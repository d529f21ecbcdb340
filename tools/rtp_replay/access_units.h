// An Annex B stream (3- or 4-byte start codes) cut into the frames the encoder hands over: the NAL units of
// one picture, parameter sets and SEI with the picture they precede.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AccessUnit {
    size_t offset;  // of its first start code
    size_t length;
};

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &stream, bool hevc);
