// The processes of this machine that run a given program, found by the program's
// path (so a test finds only the copies its own box root runs).
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace kes::test {

// The pids of the processes whose program is exe now.
inline std::vector<pid_t> ProcessesRunning(const std::string &exe)
{
    std::vector<pid_t> pids;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent *entry = readdir(proc)) {
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        char target[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == exe)
            pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

} // namespace kes::test
