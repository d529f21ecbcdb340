// Runs one of the box's system tools for a configuration step.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up in PATH) with argv as its arguments, never through a
// shell, so the values from the configuration file reach the tool exactly as they
// stand and cannot change what is run. Prints "cmd= %s\n" with the command line
// first, then "cmd:%s,output:%s.\n" for every line the tool writes on its standard
// output. Returns the tool's exit status, -1 when it did not exit normally, or -2
// after printing "popen() failed." when it could not be started.
int RunTool(const std::vector<std::string> &argv);

