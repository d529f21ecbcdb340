// A serial port of the box (/dev/ttySN), write side only, as the kernel's tty
// interface offers it.
//
// The port is used with the line settings the system gave it. On the host board the
// box path maps into the box root, where dev/ttyS0 is a pseudo-terminal (or a link
// to one) whose other side the box simulator or a test reads; the kernel's tty
// interface is then the same as on the box, so both boards share this code. A FIFO
// or plain file works too, except that discarding output is refused (ENOTTY).
#pragma once

#include <cstddef>
#include <sys/types.h>

class Uart {
public:
    Uart() = default;
    ~Uart() { Close(); }
    Uart(const Uart &) = delete;
    Uart &operator=(const Uart &) = delete;

    // Opens the port at a box path write-only with synchronous writes. The port
    // never becomes the caller's controlling terminal, so bytes arriving on its
    // receive line cannot raise signals in the daemon. 0, or -1 with errno set.
    int Open(const char *boxPath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor, for waiting until the port takes more bytes.
    int fd() const { return fd_; }

    // One write of count bytes: the number written, or -1.
    ssize_t Write(const void *bytes, size_t count);
    // Discards output not yet sent (tcflush TCOFLUSH); 0, or -1.
    int DiscardOutput();

private:
    int fd_ = -1;
};
