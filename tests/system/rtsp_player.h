// A player's RTSP connection to the box, opened from a LAN host: requests sent
// as bytes, whole answers (headers and the body they announce) read back, and
// interleaved media frames ("$", channel, length) set aside and counted.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "in_netns.h"
#include "test_lan.h"

class RtspPlayer {
public:
    using Clock = std::chrono::steady_clock;

    // receiveBuffer: a receive buffer of about that many bytes (0: the default).
    RtspPlayer(const kes::test::TestLan &lan, const std::string &host, int port = 6554,
               int receiveBuffer = 0)
    {
        kes::test::InNetns in(lan, host);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        sockaddr_in box{};
        box.sin_family = AF_INET;
        box.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, lan.Addr("box").c_str(), &box.sin_addr);
        ok_ = in.ok() && connect(fd_, reinterpret_cast<sockaddr *>(&box), sizeof(box)) == 0;
    }
    ~RtspPlayer()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RtspPlayer(const RtspPlayer &) = delete;
    RtspPlayer &operator=(const RtspPlayer &) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    bool Send(const std::string &bytes)
    {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // The next whole answer, or "" when none came within timeoutMs.
    std::string Next(int timeoutMs)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            SkipFrames();
            const size_t head = in_.find("\r\n\r\n");
            if (head != std::string::npos && in_[0] != '$') {
                const size_t at = in_.find("Content-Length: ");
                const size_t body =
                    at == std::string::npos || at > head ? 0 : size_t(atoi(in_.c_str() + at + 16));
                if (in_.size() >= head + 4 + body) {
                    std::string answer = in_.substr(0, head + 4 + body);
                    in_.erase(0, head + 4 + body);
                    return answer;
                }
            }
            const int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0 || !Fill(left))
                return "";
        }
    }
    std::string Ask(const std::string &request, int timeoutMs)
    {
        return Send(request) ? Next(timeoutMs) : "";
    }
    // Reads for up to timeoutMs; false when nothing came or the box closed.
    bool Fill(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        char buf[65536];
        ssize_t n = 0;
        if (poll(&p, 1, timeoutMs) != 1 || (n = recv(fd_, buf, sizeof(buf), 0)) <= 0)
            return false;
        in_.append(buf, size_t(n));
        return true;
    }
    // Takes the interleaved frames at the front of what was read; on(channel,
    // frame bytes, length) is called for each.
    template <typename On> void TakeFrames(On on)
    {
        while (in_.size() >= 4 && in_[0] == '$') {
            const size_t len = size_t(uint8_t(in_[2])) << 8 | uint8_t(in_[3]);
            if (in_.size() < 4 + len)
                return;
            on(uint8_t(in_[1]), reinterpret_cast<const uint8_t *>(in_.data() + 4), len);
            in_.erase(0, 4 + len);
        }
    }

private:
    void SkipFrames()
    {
        TakeFrames([](uint8_t, const uint8_t *, size_t) {});
    }
    int fd_ = -1;
    bool ok_ = false;
    std::string in_;
};
