/*
 * Cuts a stream in one pass over its start codes. A cut needs two things: the current unit already
 * holds a picture, and the next NAL unit can only belong to a following one. Parameter sets
 * therefore stay with the picture after them, and further slices with the picture they continue.
 */
#include "access_units.h"

namespace {

// The NAL unit types that open a new frame when the current one has a picture.
bool OpensFrame(const uint8_t *nal, size_t left, bool hevc)
{
    if (left < 3)
        return false;
    if (hevc) {
        const int type = (nal[0] >> 1) & 0x3F;
        if (type < 32)
            return (nal[2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
        return (type >= 32 && type <= 35) || type == 39;
    }
    // The low five bits are the type: 0x67 gives 7, a sequence parameter set.
    const int type = nal[0] & 0x1F;
    if (type == 1 || type == 5)
        return (nal[1] & 0x80) != 0;  // first_mb_in_slice is 0
    return type >= 6 && type <= 9;
}

bool IsPicture(const uint8_t *nal, bool hevc)
{
    const int type = hevc ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
    return hevc ? type < 32 : type == 1 || type == 5;
}

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t> &s, bool hevc)
{
    std::vector<AccessUnit> units;
    size_t unitStart = 0;
    bool hasPicture = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        // A zero before the three-byte code belongs to it, so the cut falls before that zero.
        const size_t codeStart = i > 0 && s[i - 1] == 0 ? i - 1 : i;  // 4 or 3 bytes
        const uint8_t *nal = &s[i + 3];
        const size_t left = s.size() - i - 3;
        if (hasPicture && OpensFrame(nal, left, hevc)) {
            units.push_back({unitStart, codeStart - unitStart});
            unitStart = codeStart;
            hasPicture = false;
        }
        hasPicture = hasPicture || IsPicture(nal, hevc);
        i += 2;
    }
    // Trailing NAL units without a picture are dropped.
    if (hasPicture)
        units.push_back({unitStart, s.size() - unitStart});
    return units;
}
