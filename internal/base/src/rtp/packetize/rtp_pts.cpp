/*
 * Turns the time between two presentation times into clock ticks; the plain form starts from a
 * zero carry and discards the remainder.
 */
#include "rtp_pts.h"

#include <cstdio>

uint32_t rtp_Calculation_pts(uint64_t now, uint64_t previous, uint32_t rate)
{
    uint32_t carry = 0;
    return rtp_carried_ticks(now, previous, rate, &carry);
}

uint32_t rtp_carried_ticks(uint64_t now, uint64_t previous, uint32_t rate, uint32_t *carry)
{
    if (now == 0 || previous == 0)
        return 0;
    if (rate == 0) {
        printf("file(%s),func(%s),line[%d], sample_rate is failed error!!!!\n", __FILE__, __func__,
               __LINE__);
        return 0;
    }
    uint32_t elapsed_us = uint32_t(now) - uint32_t(previous);
    // 33333 us at 90000 Hz scales to 2999970000, which gives 2999 ticks and carries 970000.
    const uint64_t scaled = uint64_t(elapsed_us) * rate + *carry;
    *carry = uint32_t(scaled % 1000000u);
    return uint32_t(scaled / 1000000u);
}
