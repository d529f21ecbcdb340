// The rstkey driver's device.
#include "reset_button.h"

#include <sys/ioctl.h>

// The box's paths are the device paths themselves.
int ResetButton::Open(const char *boxPath)
{
    return OpenPath(boxPath);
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
