// RTP timestamp increments from presentation times (microseconds).
#pragma once

#include <cstdint>

// The clock ticks from previous to now at rate Hz, rounded down: 33333 us at
// 90000 Hz is 2999. Only the low 32 bits of the times count, so the microsecond
// counter may wrap between two frames. 0 when either time is 0 (nothing to
// measure from yet) or the rate is 0.
uint32_t rtp_Calculation_pts(uint64_t now, uint64_t previous, uint32_t rate);

// The same, with what rounding down leaves carried into the next increment
// (*carry, in millionths of a tick; 0 at the clock's start): the increments add
// up to the ticks of the whole time, however short the steps.
uint32_t rtp_carried_ticks(uint64_t now, uint64_t previous, uint32_t rate, uint32_t *carry);
