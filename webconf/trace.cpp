/*
 * Keeps up to three trace streams in one shared array, where a null entry means closed.
 * TraceUseWorkingDirectory has to succeed before TraceOpen has any effect. Writing to or closing a
 * closed trace does nothing, so callers need not check.
 */
#include "trace.h"

#include "board.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const int kTraceFiles = 3;
FILE *g_trace[kTraceFiles];
bool g_allowed = false;

// The canonical form of path, or "" when it does not exist.
std::string Canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

} // namespace

int TraceUseWorkingDirectory(void)
{
    std::string parent = Canonical("..");
    std::string tmp = Canonical(BoardPath("/tmp"));
    // Both paths are resolved first, so links and ".." cannot mislead the prefix test. The added
    // "/" keeps a sibling such as "/tmpfoo" from passing for "/tmp".
    g_allowed = !parent.empty() && !tmp.empty() &&
                (parent == tmp || parent.compare(0, tmp.size() + 1, tmp + "/") == 0);
    return g_allowed ? 0 : -1;
}

void TraceOpen(TraceFile file)
{
    if (!g_allowed || g_trace[file] != nullptr)
        return;
    char path[32];
    snprintf(path, sizeof(path), "../debug_log_%d.txt", static_cast<int>(file));
    // Plain open, because no fopen mode both creates a missing file and keeps an existing one's
    // bytes.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    g_trace[file] = fdopen(fd, "r+");
    if (g_trace[file] == nullptr) {
        close(fd);
        return;
    }
    fprintf(g_trace[file], "create file %s is ok!\n", path);
}

void TraceWrite(TraceFile file, const char *format, ...)
{
    if (g_trace[file] == nullptr)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(g_trace[file], format, args);
    va_end(args);
}

void TraceClose(TraceFile file)
{
    if (g_trace[file] != nullptr)
        fclose(g_trace[file]);
    // Null lets TraceOpen open the file again.
    g_trace[file] = nullptr;
}
