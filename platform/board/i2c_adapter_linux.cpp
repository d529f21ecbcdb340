// The kernel's i2c-dev adapter.
#include "i2c_adapter.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

// Transfer copies the flags to the kernel unchanged, so the two read bits must be equal.
static_assert(I2cMessageRead == I2C_M_RD, "read flag differs from the kernel's");

int I2cAdapter::Open(const char *boxPath)
{
    Close();
    fds_.dev = open(boxPath, O_RDWR | O_CLOEXEC);
    return fds_.dev >= 0 ? 0 : -1;
}

void I2cAdapter::Close()
{
    if (fds_.dev >= 0)
        close(fds_.dev);
    fds_.dev = -1;
}

int I2cAdapter::SetTimeout(int tenMs)
{
    // I2C_TIMEOUT takes its argument by value, not through a pointer; I2C_RETRIES does the same.
    return ioctl(fds_.dev, I2C_TIMEOUT, (unsigned long)tenMs) < 0 ? -1 : 0;
}

int I2cAdapter::SetRetries(int count)
{
    return ioctl(fds_.dev, I2C_RETRIES, (unsigned long)count) < 0 ? -1 : 0;
}

// Only the message headers are copied into the kernel's layout. The buffer pointers stay the
// caller's, so bytes read land directly in msgs[i].buf, which must hold len bytes until the call
// returns.
int I2cAdapter::Transfer(I2cMessage *msgs, unsigned count)
{
    std::vector<struct i2c_msg> kernelMsgs(count);
    for (unsigned i = 0; i < count; i++) {
        kernelMsgs[i].addr = msgs[i].addr;
        kernelMsgs[i].flags = msgs[i].flags;
        kernelMsgs[i].len = msgs[i].len;
        kernelMsgs[i].buf = msgs[i].buf;
    }
    struct i2c_rdwr_ioctl_data data;
    data.msgs = kernelMsgs.data();
    data.nmsgs = count;
    // The kernel answers with the number of messages done; fewer is a failure too.
    int done = ioctl(fds_.dev, I2C_RDWR, &data);
    if (done < 0)
        return -1;
    // A partial transfer is no ioctl error and leaves errno unset, so a cause is supplied here.
    if ((unsigned)done != count) {
        errno = EIO;
        return -1;
    }
    return 0;
}
