// The host board's I2C bus: the box root's stand-in file, holding the register map
// of the one chip on the bus and a log of every bus operation (i2c_adapter.h).
#include "i2c_adapter.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ES8156 DAC, the only chip the stand-in carries.
const uint16_t ChipAddress = 0x08;

// Appends one line to the log behind the register map.
int AppendLog(int fd, const char *format, unsigned a, unsigned b = 0)
{
    char line[64];
    int n = snprintf(line, sizeof(line), format, a, b);
    if (lseek(fd, 0, SEEK_END) < 0)
        return -1;
    return write(fd, line, (size_t)n) == n ? 0 : -1;
}

bool ChipPresent(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size >= (off_t)I2cStandInMapSize;
}

} // namespace

int I2cAdapter::SetTimeout(int tenMs)
{
    return AppendLog(fd_, "TIMEOUT %d\n", (unsigned)tenMs);
}

int I2cAdapter::SetRetries(int count)
{
    return AppendLog(fd_, "RETRIES %d\n", (unsigned)count);
}

int I2cAdapter::Transfer(I2cMessage *msgs, unsigned count)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    bool present = ChipPresent(fd_);
    // The chip's register pointer: set by a write message's first byte, advanced
    // by every byte after it.
    unsigned pointer = 0;
    for (unsigned m = 0; m < count; m++) {
        I2cMessage &msg = msgs[m];
        bool read = (msg.flags & I2cMessageRead) != 0;
        if (!present || msg.addr != ChipAddress) {
            // The bus stops at the first message nobody acknowledges.
            AppendLog(fd_, read ? "R 0x%02x NAK\n" : "W 0x%02x NAK\n",
                      read || msg.len == 0 ? pointer : msg.buf[0]);
            errno = ENXIO;
            return -1;
        }
        for (unsigned i = 0; i < msg.len; i++) {
            if (read) {
                if (pread(fd_, &msg.buf[i], 1, pointer) != 1)
                    return -1;
                AppendLog(fd_, "R 0x%02x 0x%02x\n", pointer, msg.buf[i]);
            } else if (i == 0) {
                pointer = msg.buf[0];
                continue;
            } else {
                if (pwrite(fd_, &msg.buf[i], 1, pointer) != 1)
                    return -1;
                AppendLog(fd_, "W 0x%02x 0x%02x\n", pointer, msg.buf[i]);
            }
            pointer = (pointer + 1) % I2cStandInMapSize;
        }
    }
    return 0;
}
