// The host board's I2C bus: the box root's stand-in files, the register map of the
// one chip on the bus and a log of every bus operation (i2c_adapter.h).
#include "i2c_adapter.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ES8156 DAC, the only chip the stand-in carries.
const uint16_t ChipAddress = 0x08;

// Formats one line and appends it with a single write; a short write counts as failure. Formats
// with one conversion leave b unused.
int AppendLog(int fd, const char *format, int a, int b = 0)
{
    char line[64];
    int n = snprintf(line, sizeof(line), format, a, b);
    return write(fd, line, (size_t)n) == n ? 0 : -1;
}

// The size is looked at afresh for each transfer, so cutting the map file short takes the chip off
// the bus without reopening the adapter.
bool ChipPresent(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size >= (off_t)I2cStandInMapSize;
}

} // namespace

int I2cAdapter::Open(const char *boxPath)
{
    Close();
    std::string path = BoardPath(boxPath);
    fds_.dev = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fds_.dev < 0)
        return -1;
    path += I2cStandInLogSuffix;
    fds_.log = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fds_.log < 0) {
        // Closing may change errno, so the cause of the failed open is kept across it.
        int err = errno;
        Close();
        errno = err;
        return -1;
    }
    return 0;
}

void I2cAdapter::Close()
{
    if (fds_.dev >= 0)
        close(fds_.dev);
    if (fds_.log >= 0)
        close(fds_.log);
    fds_.dev = -1;
    fds_.log = -1;
}

int I2cAdapter::SetTimeout(int tenMs)
{
    return AppendLog(fds_.log, "TIMEOUT %d\n", tenMs);
}

int I2cAdapter::SetRetries(int count)
{
    return AppendLog(fds_.log, "RETRIES %d\n", count);
}

// Walks the messages in order with one register pointer shared by them all. A write of {0x05,
// 0xAB, 0xCD} stores 0xAB in register 0x05 and 0xCD in 0x06; a write of {0x05} followed by a
// two-byte read returns those two. Registers written before a failing message keep their new
// values.
int I2cAdapter::Transfer(I2cMessage *msgs, unsigned count)
{
    if (fds_.dev < 0) {
        errno = EBADF;
        return -1;
    }
    bool present = ChipPresent(fds_.dev);
    unsigned pointer = 0;
    for (unsigned m = 0; m < count; m++) {
        I2cMessage &msg = msgs[m];
        bool read = (msg.flags & I2cMessageRead) != 0;
        if (!present || msg.addr != ChipAddress) {
            // Nobody acknowledges the address: the bus stops at this message.
            AppendLog(fds_.log, read ? "R 0x%02x NAK\n" : "W 0x%02x NAK\n",
                      (int)(read || msg.len == 0 ? pointer : msg.buf[0]));
            // Set after the log line, whose own write could change errno.
            errno = ENXIO;
            return -1;
        }
        for (unsigned i = 0; i < msg.len; i++) {
            if (!read && i == 0) {
                pointer = msg.buf[0];
                continue;
            }
            ssize_t done = read ? pread(fds_.dev, &msg.buf[i], 1, pointer)
                                : pwrite(fds_.dev, &msg.buf[i], 1, pointer);
            if (done != 1)
                return -1;
            AppendLog(fds_.log, read ? "R 0x%02x 0x%02x\n" : "W 0x%02x 0x%02x\n", (int)pointer,
                      msg.buf[i]);
            // Register 0xFF is followed by 0x00, which keeps every access inside the map.
            pointer = (pointer + 1) % I2cStandInMapSize;
        }
    }
    return 0;
}
