// The programs of a box that a test runs, as this machine sees them in /proc: a
// program by its name and the box root in its environment, and its threads'
// names, by which the box's supervision and its page know what it does; and the
// reboots of a box under the box simulator. A test that measures a program
// checks with them that it measured one process of one boot.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kes::test {

inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the threads of a process ("self" or a pid); none when it is gone.
inline std::vector<std::string> ThreadNamesOf(const std::string &pid)
{
    std::vector<std::string> names;
    const std::string dir = "/proc/" + pid + "/task";
    DIR *tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return names;
    while (struct dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream comm(dir + "/" + task->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(tasks);
    return names;
}

// The process named name (its comm) that runs in the box root root, or -1.
inline int BoxProcess(const std::string &root, const std::string &name)
{
    DIR *proc = opendir("/proc");
    int found = -1;
    for (dirent *e; proc != nullptr && found < 0 && (e = readdir(proc)) != nullptr;) {
        const int pid = atoi(e->d_name);
        const std::string dir = "/proc/" + std::to_string(pid);
        if (pid > 0 && ReadText(dir + "/comm") == name + "\n" &&
            ReadText(dir + "/environ").find("BOX_ROOT=" + root + '\0') != std::string::npos)
            found = pid;
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

// The reboots the box simulator has made of the box in root, one line each as
// its log says them ("reboot (why)"); empty while the box has not rebooted.
inline std::string BoxReboots(const std::string &root)
{
    std::istringstream log(ReadText(root + "/console/boxsim.log"));
    std::string reboots;
    for (std::string line; std::getline(log, line);)
        if (line.find(" reboot (") != std::string::npos)
            reboots += line + "\n";
    return reboots;
}

}  // namespace kes::test
