// Runs a program from an argument vector, never through a shell, and hands its
// standard output over line by line, as popen would but without a command text in
// which an outside value could change what runs.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

class CommandPipe {
public:
    CommandPipe() = default;
    ~CommandPipe() { Close(); }
    CommandPipe(const CommandPipe &) = delete;
    CommandPipe &operator=(const CommandPipe &) = delete;

    // Starts argv[0] (looked up in PATH) with the null-terminated argv; its standard
    // output becomes this pipe's stream. 0, or -1 when it could not be started.
    int Open(const char *const argv[]);
    // Reads one line of at most size - 1 characters; null at the end.
    char *ReadLine(char *line, int size);
    // Reads one whole line, whatever its length, without its '\n'; false at the end.
    bool ReadLine(std::string *line);
    // Closes the stream and waits for the program: its exit status, or -1 when it
    // did not exit normally or was never started.
    int Close();

private:
    FILE *stream_ = nullptr;
    pid_t pid_ = -1;
};
