// A pseudo-terminal standing in for the box's serial port: the box root's
// dev/ttyS0 links to its slave side, set raw as the system sets the real port, and
// the test reads what arrives at the master side.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

class PtyStandIn {
public:
    // Links linkPath (a path on this machine) to the slave side.
    explicit PtyStandIn(const std::string &linkPath)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        std::string slave = ptsname(master_);
        // The slave stays open here too, so the line keeps its settings between
        // the daemon's opens.
        slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t;
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
            return;
        cfmakeraw(&t);
        if (tcsetattr(slave_, TCSANOW, &t) != 0)
            return;
        unlink(linkPath.c_str());
        ok_ = symlink(slave.c_str(), linkPath.c_str()) == 0;
    }
    ~PtyStandIn()
    {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    PtyStandIn(const PtyStandIn &) = delete;
    PtyStandIn &operator=(const PtyStandIn &) = delete;

    bool ok() const { return ok_; }

    // What arrives within timeoutMs of quiet.
    std::vector<uint8_t> Read(int timeoutMs)
    {
        std::vector<uint8_t> bytes;
        pollfd p = {master_, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN)) {
            uint8_t chunk[256];
            ssize_t n = read(master_, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};
