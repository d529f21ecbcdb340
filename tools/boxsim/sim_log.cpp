/*
 * Stamps event lines and writes them to standard output and, once a path is set, to a file. The
 * file is opened and closed for each line, so a line is on disk when SimLog returns normally.
 */
#include "sim_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

std::string logPath;

} // namespace

void SimLogTo(const std::string &path)
{
    logPath = path;
}

std::string SimStamp()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char text[32];
    // Cut, not rounded: 5,900,000 ns prints as ".005".
    snprintf(text, sizeof(text), "%lld.%03ld", (long long)now.tv_sec, now.tv_nsec / 1000000);
    return text;
}

void SimLog(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const std::string line = SimStamp() + " " + text + "\n";
    fputs(line.c_str(), stdout);
    fflush(stdout);
    if (logPath.empty())
        return;
    if (FILE *log = fopen(logPath.c_str(), "a")) {
        fputs(line.c_str(), log);
        fclose(log);
    }
}
