/*
 * Connects a child's standard output to a stdio stream through a pipe. A null stream_ marks the
 * object as idle, in which state reads report the end. Opening again first closes the stream and
 * waits for the previous program.
 */
#include "command_pipe.h"

#include "program_spawn.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int CommandPipe::Open(const char *const argv[])
{
    Close();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = SpawnProgram(argv, fds[1]);
    // The parent must drop its copy of the write end, or reading would never see end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    stream_ = fdopen(fds[0], "r");
    if (stream_ == nullptr) {
        close(fds[0]);
        WaitProgram(pid);
        return -1;
    }
    pid_ = pid;
    return 0;
}

char *CommandPipe::ReadLine(char *line, int size)
{
    return stream_ == nullptr ? nullptr : fgets(line, size, stream_);
}

bool CommandPipe::ReadLine(std::string *line)
{
    if (stream_ == nullptr)
        return false;
    char *text = nullptr;
    size_t size = 0;
    ssize_t n = getline(&text, &size, stream_);
    if (n >= 0) {
        if (n > 0 && text[n - 1] == '\n')
            --n;
        line->assign(text, static_cast<size_t>(n));
    }
    // getline may have allocated the buffer even when it fails.
    free(text);
    return n >= 0;
}

int CommandPipe::Close()
{
    if (stream_ == nullptr)
        return -1;
    // Closed before the wait: a program still writing then meets a broken pipe instead of blocking
    // on a full one while this call waits for it.
    fclose(stream_);
    stream_ = nullptr;
    int status = WaitProgram(pid_);
    pid_ = -1;
    return status;
}
