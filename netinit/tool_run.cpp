/*
 * Runs a tool through CommandPipe and echoes its output line by line; the joined command line is
 * only for the console, while the tool gets argv itself.
 */
#include "tool_run.h"

#include "command_pipe.h"
#include "program_spawn.h"

#include <cstdio>

namespace {

std::string CommandLine(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &arg : argv) {
        if (!line.empty())
            line += ' ';
        line += arg;
    }
    return line;
}

} // namespace

int RunTool(const std::vector<std::string> &argv)
{
    std::string line = CommandLine(argv);
    printf("cmd= %s\n", line.c_str());
    CommandPipe tool;
    // The empty test comes first, so Open is never handed a vector without a program name.
    if (argv.empty() || tool.Open(ArgvPointers(argv).data()) != 0) {
        puts("popen() failed.");
        return -2;
    }
    std::string output;
    while (tool.ReadLine(&output))
        printf("cmd:%s,output:%s.\n", line.c_str(), output.c_str());
    return tool.Close();
}
