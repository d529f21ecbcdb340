/*
 * Puts a pseudo-terminal in place of the box's serial port and logs what is written to it. Open
 * must succeed before Drain is of use, and it expects dev/ and console/ to exist in the root.
 */
#include "serial_console.h"

#include "sim_log.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

SerialConsole::~SerialConsole()
{
    // Descriptors start at -1, so this also cleans up after an Open that failed halfway.
    for (int fd : {master_, slave_, log_})
        if (fd >= 0)
            close(fd);
}

int SerialConsole::Open(const std::string &root)
{
    // O_NONBLOCK lets the read loop in Drain end when no bytes are left.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return -1;
    const std::string slave = ptsname(master_);
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t;
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
        return -1;
    // Raw mode turns off echo and newline translation, so the log shows the bytes as sent.
    cfmakeraw(&t);
    if (tcsetattr(slave_, TCSANOW, &t) != 0)
        return -1;
    const std::string link = root + "/dev/ttyS0";
    unlink(link.c_str());
    if (symlink(slave.c_str(), link.c_str()) != 0)
        return -1;
    log_ = open((root + "/console/ttyS0.log").c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return log_ >= 0 ? 0 : -1;
}

void SerialConsole::Drain()
{
    unsigned char bytes[256];
    ssize_t n;
    while ((n = read(master_, bytes, sizeof(bytes))) > 0) {
        std::string line = SimStamp();
        char two[4];
        for (ssize_t i = 0; i < n; i++) {
            snprintf(two, sizeof(two), " %02x", bytes[i]);
            line += two;
        }
        line += "\n";
        if (write(log_, line.data(), line.size()) < 0)
            return;
    }
}
