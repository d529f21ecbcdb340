// The rstkey driver's device.
#include "reset_button.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ResetButton::Open(const char *boxPath)
{
    Close();
    fd_ = open(boxPath, O_RDWR | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

void ResetButton::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

int ResetButton::Get(int *code)
{
    // The driver fills a local, so *code changes only after the call has succeeded.
    int value = 0;
    if (ioctl(fd_, SW_RST_GET, &value) < 0)
        return -1;
    *code = value;
    return 0;
}

int ResetButton::Set(int code)
{
    // The driver is handed the address of the code, not its value.
    return ioctl(fd_, SW_RST_SET, &code) < 0 ? -1 : 0;
}
