/*
 * Cuts the stream in one pass, at the start code of the first NAL unit that belongs to the next
 * picture. Units ahead of a picture stay with it, because a cut needs hasPicture: SPS, PPS, IDR, P
 * gives two units, the first with SPS, PPS and IDR.
 */
#include "access_units.h"

#include "annexb_scan.h"

namespace {

// The NAL unit types that open a new frame when the current one has a picture.
bool OpensFrame(const uint8_t *nal, size_t size, bool hevc)
{
    if (hevc) {
        const int type = (nal[0] >> 1) & 0x3F;
        if (type < 32)
            return size > 2 && (nal[2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
        return (type >= 32 && type <= 35) || type == 39;
    }
    const int type = nal[0] & 0x1F;
    // The number is Exp-Golomb coded, where 0 is the single bit 1, so the top bit tells.
    if (type == 1 || type == 5)
        return size > 1 && (nal[1] & 0x80) != 0;  // first_mb_in_slice is 0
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
    AnnexBUnit nal;
    for (size_t from = 0; AnnexBNextUnit(s.data(), from, s.size(), &nal); from = nal.end) {
        // An empty unit has no header byte to read.
        if (nal.end == nal.begin)
            continue;
        const uint8_t *bytes = &s[nal.begin];
        if (hasPicture && OpensFrame(bytes, nal.end - nal.begin, hevc)) {
            units.push_back({unitStart, nal.prefix - unitStart});
            unitStart = nal.prefix;
            hasPicture = false;
        }
        hasPicture = hasPicture || IsPicture(bytes, hevc);
    }
    // Parameter sets left over at the end, with no picture after them, make no unit.
    if (hasPicture)
        units.push_back({unitStart, s.size() - unitStart});
    return units;
}
