// Starts a program from an argument vector, never through a shell, so that no value
// in it can change what runs, and waits for it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts argv[0] (looked up in PATH unless it holds a '/') with the null-terminated
// argv. Its standard output goes to output, or stays this process's own when output
// is negative; its standard input likewise comes from input. The child's pid, or -1
// when the program could not be started (not found, not executable).
pid_t SpawnProgram(const char *const argv[], int output, int input = -1);

// Waits for a program SpawnProgram started: its exit status, or -1 when it did not
// exit normally.
int WaitProgram(pid_t pid);

// argv's strings as the null-terminated vector the calls above take; valid while
// argv lives unchanged.
std::vector<const char *> ArgvPointers(const std::vector<std::string> &argv);
