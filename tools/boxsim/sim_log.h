// The simulator's own log: one line per event, on standard output and appended to
// the box root's console/boxsim.log, each line starting with the time of day as
// seconds since the epoch with milliseconds ("1766318400.123 boot 2 (init 4711)"),
// so that tests can set the events beside what the box's peers saw.
#pragma once

#include <string>

// Where the lines go besides standard output ("" for nowhere).
void SimLogTo(const std::string &path);
// "<seconds>.<milliseconds>" of now.
std::string SimStamp();
void SimLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
