// The stop request of a simulator process (the simulator itself, or a box's
// init), set by the signals it catches, and the clock its waits are timed on.
#pragma once

#include <initializer_list>

// Catches the signals; each sets the stop request.
void CatchStop(std::initializer_list<int> signals);
bool StopRequested();
// Seconds on the monotonic clock.
double Monotonic();
