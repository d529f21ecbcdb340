#include "rtp_segmented_send.h"

#include <netinet/udp.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kes::rtp {

namespace {

// What one segmented send may carry: the kernel's limit of segments, and one IP
// packet's 64 KiB.
constexpr unsigned kMaxSegments = 64;
constexpr size_t kMaxSegmentedBytes = 65535 - 20 - 8;

size_t DatagramBytes(const mmsghdr &m)
{
    size_t bytes = 0;
    for (size_t i = 0; i < m.msg_hdr.msg_iovlen; ++i)
        bytes += m.msg_hdr.msg_iov[i].iov_len;
    return bytes;
}

// How many datagrams from msgs on one segmented send can carry: equal sizes, the
// last one possibly shorter.
unsigned SegmentRun(const mmsghdr *msgs, unsigned count)
{
    const size_t size = DatagramBytes(msgs[0]);
    size_t total = size;
    unsigned run = 1;
    while (run < count && run < kMaxSegments) {
        const size_t next = DatagramBytes(msgs[run]);
        if (next > size || total + next > kMaxSegmentedBytes)
            break;
        total += next;
        ++run;
        if (next < size)
            break;
    }
    return run;
}

// Each datagram on its own, in as few calls as sendmmsg takes.
void SendEach(int sock, mmsghdr *msgs, unsigned count)
{
    unsigned done = 0;
    while (done < count) {
        const int sent = sendmmsg(sock, msgs + done, count - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        done += sent > 0 ? unsigned(sent) : 1u;
    }
}

// False when the kernel or the device refuses segmented sends; true when the
// datagrams went or were lost.
bool SendSegmented(int sock, const mmsghdr *msgs, unsigned count, const sockaddr_in &to)
{
    iovec parts[2 * kMaxSegments];  // each datagram a header and a payload
    size_t n = 0;
    for (unsigned i = 0; i < count; ++i)
        for (size_t k = 0; k < msgs[i].msg_hdr.msg_iovlen; ++k)
            parts[n++] = msgs[i].msg_hdr.msg_iov[k];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in *>(&to);
    msg.msg_namelen = sizeof(to);
    msg.msg_iov = parts;
    msg.msg_iovlen = n;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const uint16_t size = uint16_t(DatagramBytes(msgs[0]));
    memcpy(CMSG_DATA(c), &size, sizeof(size));
    ssize_t sent;
    do {
        sent = sendmsg(sock, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return !(sent < 0 && (errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP ||
                          errno == EIO));
}

}  // namespace

size_t BatchBytes(const mmsghdr *msgs, unsigned count)
{
    size_t bytes = 0;
    for (unsigned i = 0; i < count; ++i)
        bytes += DatagramBytes(msgs[i]);
    return bytes;
}

void SendDatagrams(int sock, mmsghdr *msgs, unsigned count, const sockaddr_in &to,
                   std::atomic<bool> &segmenting)
{
    for (unsigned i = 0; i < count; ++i) {
        msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in *>(&to);
        msgs[i].msg_hdr.msg_namelen = sizeof(to);
    }
    unsigned i = 0;
    while (i < count) {
        const unsigned run = segmenting.load() ? SegmentRun(msgs + i, count - i) : 1;
        if (run > 1) {
            if (SendSegmented(sock, msgs + i, run, to)) {
                i += run;
                continue;
            }
            segmenting.store(false);
        }
        // Single datagrams up to the next run of equal ones.
        unsigned end = i + 1;
        while (end < count && (!segmenting.load() || SegmentRun(msgs + end, count - end) == 1))
            ++end;
        SendEach(sock, msgs + i, end - i);
        i = end;
    }
}

}  // namespace kes::rtp
