// Opening and closing an I2C adapter, the same on both boards.
#include "i2c_adapter.h"

#include "board.h"

#include <fcntl.h>
#include <unistd.h>

int I2cAdapter::Open(const char *boxPath)
{
    Close();
    fd_ = open(BoardPath(boxPath).c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

void I2cAdapter::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
