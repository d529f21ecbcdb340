/*
 * Prints a tool's help or command-line error and returns the exit status for main to pass on.
 */
#include "usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestool {

bool AsksForHelp(int argc, char **argv)
{
    return argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0);
}

int PrintUsage(const char *usage)
{
    fputs(usage, stdout);
    return 0;
}

int UsageError(const char *tool, const char *usage, const char *format, ...)
{
    fprintf(stderr, "%s: ", tool);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    // Ends the message line, so formats should not end in a newline.
    fputc('\n', stderr);
    fputs(usage, stderr);
    return 2;
}

}  // namespace kestool
