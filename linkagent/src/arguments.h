// linkagent's command line: five numbers, each read with atoi and kept as an
// unsigned 8-bit value.
//
//   linkagent <heart flag> <check mod> <infread> <infread deb> <s-boot num>
#pragma once

#include <cstdint>

struct LinkArgs {
    uint8_t heartFlag;     // non-zero: broadcast control socket and duty passes
    uint8_t checkMode;     // non-zero: media check thread and its liveness test
    uint8_t infraredFlag;  // non-zero: infrared relay thread
    uint8_t infraredDebug; // non-zero: the relay prints every byte it sends
    uint8_t probeLimit;    // failed probes after which the network counts as ready
};

constexpr int LINK_ARG_WORDS = 6; // the program name and the five numbers

// Whether the command line has all its words; logs the usage text when not.
bool LinkArgsComplete(int argc, char *const argv[]);

// Reads the five numbers (the command line must be complete), logging each; a probe
// limit of 0 is logged as given and then becomes 1.
LinkArgs ReadLinkArgs(char *const argv[]);
