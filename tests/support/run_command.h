// Runs a program from an argument vector (never through a shell) and waits for it.
#pragma once

#include <string>
#include <vector>

namespace kes::test {

// Returns the exit status, or -1 when the program could not be started or did not
// exit normally. The program's standard output goes to *out when out is given.
int RunCommand(const std::vector<std::string> &argv, std::string *out = nullptr);

// Starts the program without waiting; returns its pid or -1.
int SpawnCommand(const std::vector<std::string> &argv);

}  // namespace kes::test
