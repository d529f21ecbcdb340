// The HDCP status that mediacast publishes in HdcpStatusSegment, folded into
// linkagent's status word.
#pragma once

#include "segments.h"

#include <cstdint>

// When the segment's change flag is up: sets the HDCP bits of *appStatus from the
// segment's status, lowers the flag and returns 1; the caller publishes the word.
// Returns 0 when nothing changed (or there is no segment).
int HandleHdcpChange(HdcpStatusSegment *segment, uint16_t *appStatus);
