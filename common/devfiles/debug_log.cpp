#include "debug_log.h"

#include "board.h"

#include <csignal>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

struct LogRules {
    const char *path;
    bool announceOpen;
    bool rewindAtSize; // rewind on reaching the size, not only on passing it
    int firstRewind;
};

constexpr LogRules MediacastRules = {"/customer/debug_log_0.txt", true, false, 0};
constexpr LogRules LinkagentRules = {"/customer/debug_log_1.txt", false, true, 1};

// One log per process. The lock makes each append, with the count and the rewind it
// triggers, one step; messages come from every thread of the program.
struct DebugLog {
    std::mutex lock;
    FILE *file = nullptr;
    int written = 0;
    int rewinds = 0;
    const LogRules *rules = &MediacastRules;
};

DebugLog &Log()
{
    static DebugLog log;
    return log;
}

// Holds the log's lock with signals held back: the programs' signal handlers write a
// last message and close the log, and one that ran on a thread in the middle of an
// append would wait for that thread's own lock forever.
class LogLock {
public:
    LogLock()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
        Log().lock.lock();
    }
    ~LogLock()
    {
        Log().lock.unlock();
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;

private:
    sigset_t saved_;
};

} // namespace

FILE *LogFileOpen(LogProgram program)
{
    const LogRules &rules = program == LogProgram::Linkagent ? LinkagentRules : MediacastRules;
    FILE *file = fopen(BoardPath(rules.path).c_str(), "r+e");
    if (rules.announceOpen) {
        if (file == nullptr)
            printf("open login path %s is failed!!\n", rules.path);
        else
            printf("open login path %s is ok!!\n", rules.path);
    }
    DebugLog &log = Log();
    LogLock hold;
    if (log.file != nullptr)
        fclose(log.file);
    log.file = file;
    log.written = 0;
    log.rewinds = rules.firstRewind;
    log.rules = &rules;
    return file;
}

void LogFileAppend(const char *text)
{
    if (text == nullptr)
        return;
    DebugLog &log = Log();
    LogLock hold;
    if (log.file == nullptr)
        return;
    size_t len = strlen(text);
    // Write and flush errors are ignored: the log is a help, never a reason to stop.
    fwrite(text, 1, len, log.file);
    fflush(log.file);
    log.written += (int)len;
    bool full = log.rules->rewindAtSize ? log.written >= LogRewindSize
                                        : log.written > LogRewindSize;
    if (!full)
        return;
    fseek(log.file, 0, SEEK_SET);
    char marker[64];
    int n = snprintf(marker, sizeof(marker), "Repeat write log=%d\n", log.rewinds);
    fwrite(marker, 1, (size_t)n, log.file);
    fflush(log.file);
    log.written = 0;
    log.rewinds++;
}

void LogWrite(unsigned level, const char *format, ...)
{
    if (level < 2)
        return;
    char message[LogMessageSize];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    LogFileAppend(message);
    printf("%s", message);
}

void LogFileClose(void)
{
    DebugLog &log = Log();
    LogLock hold;
    if (log.file != nullptr) {
        fclose(log.file);
        log.file = nullptr;
    }
}
