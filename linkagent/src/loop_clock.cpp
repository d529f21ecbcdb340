/*
 * Supplies monotonic time marks and the distances between them.
 */
#include "loop_clock.h"

#include <ctime>

timeval LoopNow(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    timeval tv;
    tv.tv_sec = ts.tv_sec;
    tv.tv_usec = ts.tv_nsec / 1000;
    return tv;
}

long SecondsSince(const timeval &now, const timeval &mark)
{
    // Fractions are ignored: from 1.9 s to 3.0 s counts as 2.
    return (long)(now.tv_sec - mark.tv_sec);
}

long MillisecondsSince(const timeval &now, const timeval &mark)
{
    // The microsecond part may be negative: 1.9 s to 2.1 s is 1000000 - 800000, or 200 ms.
    long long us = (long long)(now.tv_sec - mark.tv_sec) * 1000000 + (now.tv_usec - mark.tv_usec);
    return (long)(us / 1000);
}
