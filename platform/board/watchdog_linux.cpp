// The kernel's watchdog device.
#include "watchdog.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

int Watchdog::Open(const char *boxPath)
{
    Close();
    fd_ = open(boxPath, O_WRONLY | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

// With drivers that support the magic close, closing stops the timer only if 'V' was written just
// before; otherwise it runs on and resets the box.
void Watchdog::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

namespace {

int SetOptions(int fd, int options)
{
    return ioctl(fd, WDIOC_SETOPTIONS, &options) < 0 ? -1 : 0;
}

} // namespace

int Watchdog::Enable()
{
    return SetOptions(fd_, WDIOS_ENABLECARD);
}

int Watchdog::Disable()
{
    return SetOptions(fd_, WDIOS_DISABLECARD);
}

int Watchdog::SetTimeout(int seconds)
{
    // The driver may round the time-out and write the value it chose back into seconds, a local
    // copy the caller does not see.
    return ioctl(fd_, WDIOC_SETTIMEOUT, &seconds) < 0 ? -1 : 0;
}

int Watchdog::KeepAlive()
{
    int unused = 0;
    return ioctl(fd_, WDIOC_KEEPALIVE, &unused) < 0 ? -1 : 0;
}

int Watchdog::WriteMagicClose()
{
    return write(fd_, "V", 1) == 1 ? 0 : -1;
}
