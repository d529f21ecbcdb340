// The one scan of an Annex B byte stream (H.264/H.265) into NAL units, for the
// picture sender, the replay tool and the tests that read streams back.
//
// A start code is 00 00 01; an encoder may write a zero byte before it (the
// 4-byte form 00 00 00 01). Emulation prevention keeps 00 00 01 out of every
// NAL unit, so each start code ends the unit before it, and the zero bytes just
// before a start code (the 4-byte form's first byte, trailing zero bytes) belong
// to no unit. The last unit runs to the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>

struct AnnexBUnit {
    size_t prefix;  // where its start code begins (4-byte form included)
    size_t begin;   // its first byte, just after the 00 00 01
    size_t end;     // one past its last byte; begin when it is empty
};

// Where the first 00 00 01 at or after from begins, or len when none is left.
size_t AnnexBFindStartCode(const uint8_t *data, size_t from, size_t len);

// The unit after the first start code at or after from. False when no start
// code is left.
bool AnnexBNextUnit(const uint8_t *data, size_t from, size_t len, AnnexBUnit *unit);

// The same in two steps, for a caller that looks at a unit's first bytes before
// it pays for the scan to its end: the start code (prefix and begin; end is left
// as it was), then where the unit that begins at begin ends.
bool AnnexBNextStart(const uint8_t *data, size_t from, size_t len, AnnexBUnit *unit);
size_t AnnexBUnitEnd(const uint8_t *data, size_t begin, size_t len);
