// What the reset button's two boards share: the device's one descriptor.
#include "reset_button.h"

#include <fcntl.h>
#include <unistd.h>

int ResetButton::OpenPath(const std::string &path)
{
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

void ResetButton::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
