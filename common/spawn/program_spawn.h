// Starts a program from an argument vector, never through a shell, so that no value
// in it can change what runs, and waits for it.
//
// A started program gets only its standard descriptors: whatever else the starting
// program holds open (sockets, logs, devices), close-on-exec or not, is closed
// before the exec, so a restarted program never holds its starter's files.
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

// Starts argv[0] (a path) with the null-terminated argv in the background, left to
// run on its own as the shell's "&" would leave it: a short-lived child starts it and
// ends, so the program is handed to init and never stays behind as a zombie of the
// caller's. 0, or -1 when no child could be made.
int StartProgramDetached(const char *const argv[]);

// argv's strings as the null-terminated vector the calls above take; valid while
// argv lives unchanged.
std::vector<const char *> ArgvPointers(const std::vector<std::string> &argv);
