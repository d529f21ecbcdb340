// How every tool answers its command line. A tool's usage text begins with
// "usage: TOOL". "-h" or "--help" prints it on standard output and succeeds; a
// command line the tool does not take gets one line naming what is wrong (the word
// at fault in quotes), then the usage, on standard error, and exit status 2.
#pragma once

namespace kestool {

// True when the only word after the tool's name is -h or --help.
bool AsksForHelp(int argc, char **argv);

// The usage on standard output; returns 0, the status to exit with.
int PrintUsage(const char *usage);

// "TOOL: <message>" and the usage on standard error; returns 2, the status to
// exit with.
int UsageError(const char *tool, const char *usage, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kestool
