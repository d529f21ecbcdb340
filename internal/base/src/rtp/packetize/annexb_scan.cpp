#include "annexb_scan.h"

#include <cstring>

size_t AnnexBFindStartCode(const uint8_t *data, size_t from, size_t len)
{
    // The scan jumps from one 01 byte to the next (memchr), which in coded
    // pictures are far apart.
    for (size_t i = from + 2; i < len; ++i) {
        const void *one = memchr(data + i, 1, len - i);
        if (one == nullptr)
            break;
        i = size_t(static_cast<const uint8_t *>(one) - data);
        if (data[i - 1] == 0 && data[i - 2] == 0)
            return i - 2;
    }
    return len;
}

bool AnnexBNextStart(const uint8_t *data, size_t from, size_t len, AnnexBUnit *unit)
{
    const size_t code = AnnexBFindStartCode(data, from, len);
    if (code == len)
        return false;
    unit->prefix = code > from && data[code - 1] == 0 ? code - 1 : code;
    unit->begin = code + 3;
    return true;
}

size_t AnnexBUnitEnd(const uint8_t *data, size_t begin, size_t len)
{
    const size_t next = AnnexBFindStartCode(data, begin, len);
    size_t end = next;
    if (next < len)
        while (end > begin && data[end - 1] == 0)
            --end;
    return end;
}

bool AnnexBNextUnit(const uint8_t *data, size_t from, size_t len, AnnexBUnit *unit)
{
    if (!AnnexBNextStart(data, from, len, unit))
        return false;
    unit->end = AnnexBUnitEnd(data, unit->begin, len);
    return true;
}
