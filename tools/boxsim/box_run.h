// The simulator's run: a box in the network namespace it is started in, booted,
// watched and rebooted until a limit or a signal ends it.
#pragma once

#include "box_files.h"

#include <string>
#include <vector>

struct RunLimits {
    int boots = 0;       // stop when the box would start boot boots + 1 (0: no limit)
    double seconds = 0;  // stop after this long in all (0: no limit)
};

// Whether this process runs in a network namespace made with ip netns (as testlan
// makes its hosts): the box sets addresses and broadcasts, never in the machine's
// own network.
bool InNamedNetns();

// The simulator's exit status: 0 when a limit or SIGINT/SIGTERM/SIGHUP ended the
// run, 1 when the box could not be set up.
int RunBox(const std::string &root, const BoxSources &sources,
           const std::vector<std::string> &agentArgs, const RunLimits &limits);
