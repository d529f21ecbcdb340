/*
 * Runs a program without a shell and hands its standard output to the caller line by line. The
 * order is Open, ReadLine until it returns null, then Close, which reaps the child and gives its
 * exit status.
 */
#include "command_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int CommandPipe::Open(const char *const argv[])
{
    Close();
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy made on its standard
    // output does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                          environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or ReadLine would never see end of file after the child
    // exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    stream_ = fdopen(fds[0], "r");
    if (stream_ == nullptr) {
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    pid_ = pid;
    return 0;
}

char *CommandPipe::ReadLine(char *line, int size)
{
    return stream_ == nullptr ? nullptr : fgets(line, size, stream_);
}

int CommandPipe::Close()
{
    if (stream_ == nullptr)
        return -1;
    // Closed before the wait: a child still writing into a full pipe then gets an error or SIGPIPE
    // instead of blocking, which would make waitpid hang.
    fclose(stream_);
    stream_ = nullptr;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    // A child ended by a signal has no exit status and gives -1.
    if (done < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
