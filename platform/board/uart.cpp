// The kernel's tty interface, on the box's UART or the box root's pseudo-terminal.
#include "uart.h"

#include "board.h"

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

int Uart::Open(const char *boxPath)
{
    Close();
    std::string path = BoardPath(boxPath);
    fd_ = open(path.c_str(), O_WRONLY | O_SYNC | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0 ? 0 : -1;
}

void Uart::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

ssize_t Uart::Write(const void *bytes, size_t count)
{
    return write(fd_, bytes, count);
}

int Uart::DiscardOutput()
{
    return tcflush(fd_, TCOFLUSH) == 0 ? 0 : -1;
}
