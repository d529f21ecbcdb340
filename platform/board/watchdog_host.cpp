// The host board's watchdog: the box root's state file (watchdog.h).
#include "watchdog.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Rewrites the state line from the start; the write renews the file's time.
int WriteState(int fd, bool enabled, int timeout, unsigned feeds)
{
    // Catches calls on a watchdog that is not open, for the methods that pass fd_ on unchecked.
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    char line[64];
    int n = snprintf(line, sizeof(line), "%s timeout=%d feeds=%u\n",
                     enabled ? "enabled" : "disabled", timeout, feeds);
    // Emptied first because the line can shrink: "enabled" is one character shorter than
    // "disabled" and would leave a stale tail.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, line, (size_t)n, 0) != n)
        return -1;
    return 0;
}

} // namespace

int Watchdog::Open(const char *boxPath)
{
    Close();
    std::string path = BoardPath(boxPath);
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // Reset only after Close, which still writes the previous session's state. The file itself
    // keeps its old line until the first operation.
    standIn_ = {};
    return fd_ >= 0 ? 0 : -1;
}

void Watchdog::Close()
{
    if (fd_ < 0)
        return;
    // The magic character takes effect here, not when it is written. Enable, SetTimeout(30),
    // KeepAlive and WriteMagicClose leave "enabled timeout=30 feeds=2"; this close turns it into
    // "disabled timeout=30 feeds=2".
    if (standIn_.magic)
        standIn_.enabled = false;
    WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
    close(fd_);
    fd_ = -1;
}

int Watchdog::Enable()
{
    // Enabling again cancels an earlier magic character, so a later close leaves the watchdog
    // running.
    standIn_.magic = false;
    standIn_.enabled = true;
    return WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
}

int Watchdog::Disable()
{
    standIn_.enabled = false;
    return WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
}

int Watchdog::SetTimeout(int seconds)
{
    // Refused before the state changes, so the previous time-out stays in force.
    if (seconds <= 0) {
        errno = EINVAL;
        return -1;
    }
    standIn_.timeout = seconds;
    return WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
}

int Watchdog::KeepAlive()
{
    standIn_.feeds++;
    return WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
}

int Watchdog::WriteMagicClose()
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // As with the kernel's drivers, any write also counts as a keep-alive.
    standIn_.magic = true;
    standIn_.feeds++;
    return WriteState(fd_, standIn_.enabled, standIn_.timeout, standIn_.feeds);
}
