#include "tool_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A pipe whose ends close on exec: the tool sees only what is dup'ed onto its
// standard output.
struct Pipe {
    int fd[2] = {-1, -1};
    bool Open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void Close(int end)
    {
        if (fd[end] >= 0)
            close(fd[end]);
        fd[end] = -1;
    }
    ~Pipe()
    {
        Close(0);
        Close(1);
    }
};

// In the child: never returns. The exec's errno goes back through failed, which
// closes unwritten when the exec succeeds. output < 0 keeps the console.
[[noreturn]] void Exec(const std::vector<std::string> &argv, int output, int failed)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    if (output < 0 || dup2(output, STDOUT_FILENO) >= 0)
        execvp(args[0], args.data());
    int err = errno;
    ssize_t n = write(failed, &err, sizeof(err));
    (void)n;
    _exit(127);
}

// Echoes the tool's output line by line until it closes its standard output.
void EchoLines(const std::string &line, int fd)
{
    FILE *in = fdopen(fd, "r");
    if (in == nullptr) {
        close(fd);
        return;
    }
    char *text = nullptr;
    size_t size = 0;
    ssize_t n;
    while ((n = getline(&text, &size, in)) >= 0) {
        if (n > 0 && text[n - 1] == '\n')
            text[n - 1] = '\0';
        printf("cmd:%s,output:%s.\n", line.c_str(), text);
    }
    free(text);
    fclose(in);
}

// Runs argv; its output lines are echoed for line when echo is set. -2 when it could
// not be started.
int Run(const std::vector<std::string> &argv, bool echo, const std::string &line)
{
    if (argv.empty())
        return -2;
    Pipe output, failed;
    if ((echo && !output.Open()) || !failed.Open())
        return -2;
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        Exec(argv, output.fd[1], failed.fd[1]);

    output.Close(1);
    failed.Close(1);
    if (echo) {
        EchoLines(line, output.fd[0]);
        output.fd[0] = -1;  // closed by EchoLines
    }

    int err = 0;
    ssize_t got;
    do
        got = read(failed.fd[0], &err, sizeof(err));
    while (got < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (got == static_cast<ssize_t>(sizeof(err)))
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunTool(const std::vector<std::string> &argv)
{
    std::string line = CommandLine(argv);
    printf("cmd= %s\n", line.c_str());
    int status = Run(argv, true, line);
    if (status == -2)
        puts("popen() failed.");
    return status;
}

int RunToolQuietly(const std::vector<std::string> &argv)
{
    return Run(argv, false, std::string());
}
