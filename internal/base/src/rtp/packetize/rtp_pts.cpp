#include "rtp_pts.h"

#include <cstdio>

uint32_t rtp_Calculation_pts(uint64_t now, uint64_t previous, uint32_t rate)
{
    if (now == 0 || previous == 0)
        return 0;
    if (rate == 0) {
        printf("file(%s),func(%s),line[%d], sample_rate is failed error!!!!\n", __FILE__, __func__,
               __LINE__);
        return 0;
    }
    uint32_t elapsed_us = uint32_t(now) - uint32_t(previous);
    return uint32_t(uint64_t(elapsed_us) * rate / 1000000u);
}
