// Reading what a capturing peer printed (tshark -T fields): text split into lines
// and fields, and the wall-clock time that its frame.time_epoch compares with.
#pragma once

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace kes::test {

inline std::vector<std::string> Split(const std::string &text, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

// Seconds since the epoch, as frame.time_epoch gives them.
inline double WallSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace kes::test
