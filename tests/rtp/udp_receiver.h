// A UDP socket bound to a loopback port that collects what a session sends.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Lets a test read, one datagram at a time, what was sent to a port of 127.0.0.1. The constructor
// binds the socket, the kernel queues what arrives from then on, and Recv takes the oldest.
class UdpReceiver {
public:
    explicit UdpReceiver(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int big = 8 << 20;
        // Asks for 8 MiB, for tests that read only after all is sent. Without the needed privilege
        // the usual size stays.
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
    }
    ~UdpReceiver()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor twice.
    UdpReceiver(const UdpReceiver &) = delete;
    UdpReceiver &operator=(const UdpReceiver &) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    // One datagram, or false when none came within timeout_ms.
    bool Recv(std::vector<uint8_t> *out, int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return false;
        // More than a UDP datagram can hold, so none is cut short.
        out->resize(65536);
        ssize_t got = recv(fd_, out->data(), out->size(), 0);
        if (got < 0)
            return false;
        // An empty datagram still counts as received.
        out->resize(size_t(got));
        return true;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};
