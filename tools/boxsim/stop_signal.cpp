/*
 * Turns signals into a flag that waiting loops poll, and supplies the clock for their time limits.
 */
#include "stop_signal.h"

#include <csignal>
#include <ctime>

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStop(int)
{
    stopRequested = 1;
}

} // namespace

void CatchStop(std::initializer_list<int> signals)
{
    // The flags stay zero, without SA_RESTART, so a signal cuts a sleep short.
    struct sigaction stop{};
    stop.sa_handler = OnStop;
    for (int sig : signals)
        sigaction(sig, &stop, nullptr);
}

bool StopRequested()
{
    return stopRequested != 0;
}

double Monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
