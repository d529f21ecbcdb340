#include "run_command.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kes::test {
namespace {

std::vector<char *> ArgPointers(const std::vector<std::string> &argv)
{
    std::vector<char *> ptrs;
    for (const std::string &a : argv)
        ptrs.push_back(const_cast<char *>(a.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

int Spawn(const std::vector<std::string> &argv, posix_spawn_file_actions_t *actions)
{
    if (argv.empty())
        return -1;
    std::vector<char *> ptrs = ArgPointers(argv);
    pid_t pid = -1;
    if (posix_spawnp(&pid, ptrs[0], actions, nullptr, ptrs.data(), environ) != 0)
        return -1;
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int SpawnCommand(const std::vector<std::string> &argv)
{
    return Spawn(argv, nullptr);
}

int RunCommand(const std::vector<std::string> &argv, std::string *out)
{
    if (out == nullptr) {
        pid_t pid = Spawn(argv, nullptr);
        return pid < 0 ? -1 : WaitExit(pid);
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    out->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    return pid < 0 ? -1 : WaitExit(pid);
}

}  // namespace kes::test
