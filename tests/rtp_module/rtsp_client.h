// A player's RTSP connection to the box of rtp_pipeline.h, from a local address
// of its own, and the client table's entries in use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rtp_pipeline.h"
#include "segments.h"

// An RTSP connection to the box from a local address of its own.
class RtspClient {
public:
    // receiveBuffer: a receive buffer of about that many bytes (0: the default);
    // port: the box's own server's, or the standard server's 554.
    explicit RtspClient(const char *from, int receiveBuffer = 0, int port = 6554)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof(local));
        sockaddr_in box{};
        box.sin_family = AF_INET;
        box.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, kBoxAddr, &box.sin_addr);
        ok_ = connect(fd_, reinterpret_cast<sockaddr *>(&box), sizeof(box)) == 0;
    }
    ~RtspClient() { Close(); }
    bool ok() const { return ok_; }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    bool Send(const std::string &request)
    {
        return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    }
    // The answer to one request, or "" when none came within timeoutMs.
    std::string Ask(const std::string &request, int timeoutMs = 1000)
    {
        Send(request);
        return Receive(timeoutMs);
    }
    // What came within timeoutMs, "" when nothing did or the box closed.
    std::string Receive(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return "";
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

inline uint32_t Address(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

inline std::vector<uint32_t> Listed(const ClientTableSegment *table)
{
    return std::vector<uint32_t>(table->address, table->address + table->count);
}

