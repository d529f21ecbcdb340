/*
 * Starts programs in two ways. SpawnProgram uses posix_spawn and leaves a child that the caller
 * must reap with WaitProgram. StartProgramDetached forks twice and reaps the middle process
 * itself, so its caller has nothing to wait for. ArgvPointers builds the argument vector for
 * either.
 */
#include "program_spawn.h"

#include <cerrno>
#include <climits>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t SpawnProgram(const char *const argv[], int output, int input)
{
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    // File actions run in the order added, so the caller's descriptors are already duplicated onto
    // 0 and 1 when everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    // The C library hands back the exec's own failure as the result, so a program
    // that is not found leaves no child behind to reap.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                          environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitProgram(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // A program killed by a signal has no exit status and gives -1.
    if (done < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int StartProgramDetached(const char *const argv[])
{
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Only async-signal-safe calls here: the caller may have other threads.
        syscall(SYS_close_range, STDERR_FILENO + 1, UINT_MAX, 0);
        pid_t program = fork();
        if (program == 0) {
            execv(argv[0], const_cast<char *const *>(argv));
            _exit(127);
        }
        // This status tells only whether the second fork worked; a failing execv ends the
        // grandchild with 127, which the caller does not see.
        _exit(program < 0 ? 127 : 0);
    }
    return WaitProgram(child) == 0 ? 0 : -1;
}

std::vector<const char *> ArgvPointers(const std::vector<std::string> &argv)
{
    std::vector<const char *> pointers;
    // The pointers lead into argv's own strings, hence the reference: a copy made for each pass
    // would leave them dangling.
    for (const std::string &arg : argv)
        pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
    return pointers;
}
