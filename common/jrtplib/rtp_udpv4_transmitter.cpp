#include "rtp_udpv4_transmitter.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rtp_errors.h"

namespace kes::rtp {

namespace {

bool SetInt(int sock, int level, int name, int value)
{
    return setsockopt(sock, level, name, &value, sizeof(value)) == 0;
}

bool Bind(int sock, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(port);
    return bind(sock, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0;
}

}  // namespace

int RtpUdpv4Transmitter::Create(const RtpUdpv4TransmissionParams &params)
{
    if (rtpSock_ >= 0)
        return RTP_ERR_SESSION_ALREADY_CREATED;
    if (params.portbase % 2 != 0 || params.portbase == 0)
        return RTP_ERR_BAD_PORTBASE;

    int rtp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rtp < 0)
        return RTP_ERR_CANT_CREATE_RTP_SOCKET;
    int rtcp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rtcp < 0) {
        close(rtp);
        return RTP_ERR_CANT_CREATE_RTCP_SOCKET;
    }
    auto fail = [rtp, rtcp](int status) {
        close(rtp);
        close(rtcp);
        return status;
    };

    printf("RTPUDPv4Transmitter,func(%s),line[%d],rtpsock=%d,rtcpsock=%d\n", __func__, __LINE__,
           rtp, rtcp);
    // Without SO_REUSEADDR a restarted sender could only stream again once the
    // old sockets are gone; a failure costs only that, so creation goes on.
    for (int sock : {rtp, rtcp})
        if (!SetInt(sock, SOL_SOCKET, SO_REUSEADDR, 1))
            printf("RTPUDPv4Transmitter,func(%s),line[%d],rtpsock=%d,set reuseaddr is failed!!\n",
                   __func__, __LINE__, sock);

    if (!SetInt(rtp, SOL_SOCKET, SO_RCVBUF, params.rtp_receive_buffer))
        return fail(RTP_ERR_CANT_SET_RTP_RECEIVE_BUFFER);
    if (!SetInt(rtp, SOL_SOCKET, SO_SNDBUF, params.rtp_send_buffer))
        return fail(RTP_ERR_CANT_SET_RTP_SEND_BUFFER);
    if (!SetInt(rtcp, SOL_SOCKET, SO_RCVBUF, params.rtcp_receive_buffer))
        return fail(RTP_ERR_CANT_SET_RTCP_RECEIVE_BUFFER);
    if (!SetInt(rtcp, SOL_SOCKET, SO_SNDBUF, params.rtcp_send_buffer))
        return fail(RTP_ERR_CANT_SET_RTCP_SEND_BUFFER);

    if (params.transport_mode == kRtpTransportBroadcast) {
        printf("file(%s),func(%s),line[%d],socket type=%d,so set SO_BROADCAST\n", __FILE__,
               __func__, __LINE__, params.transport_mode);
        // A socket without it only loses its broadcast packets, which the send
        // path ignores anyway; nothing to undo here.
        SetInt(rtp, SOL_SOCKET, SO_BROADCAST, 1);
        SetInt(rtcp, SOL_SOCKET, SO_BROADCAST, 1);
    }

    if (!SetInt(rtp, IPPROTO_IP, IP_MULTICAST_TTL, params.multicast_ttl) ||
        !SetInt(rtcp, IPPROTO_IP, IP_MULTICAST_TTL, params.multicast_ttl))
        return fail(RTP_ERR_CANT_SET_MULTICAST_TTL);

    if (!Bind(rtp, params.portbase))
        return fail(RTP_ERR_CANT_BIND_RTP_SOCKET);
    if (!Bind(rtcp, uint16_t(params.portbase + 1)))
        return fail(RTP_ERR_CANT_BIND_RTCP_SOCKET);

    rtpSock_ = rtp;
    rtcpSock_ = rtcp;
    return RTP_OK;
}

void RtpUdpv4Transmitter::Destroy()
{
    if (rtpSock_ >= 0)
        close(rtpSock_);
    if (rtcpSock_ >= 0)
        close(rtcpSock_);
    rtpSock_ = rtcpSock_ = -1;
    dests_.clear();
}

int RtpUdpv4Transmitter::AddDestination(uint32_t ip, uint16_t port)
{
    if (rtpSock_ < 0)
        return RTP_ERR_SESSION_NOT_CREATED;
    if (port == 0 || port == 0xFFFF)
        return RTP_ERR_BAD_DESTINATION;
    for (const Destination &d : dests_)
        if (d.ip == ip && d.port == port)
            return RTP_ERR_DESTINATION_EXISTS;
    dests_.push_back({ip, port});
    return RTP_OK;
}

void RtpUdpv4Transmitter::SendRtp(const uint8_t *data, size_t len) const
{
    SendAll(rtpSock_, data, len, 0);
}

void RtpUdpv4Transmitter::SendRtcp(const uint8_t *data, size_t len) const
{
    SendAll(rtcpSock_, data, len, 1);
}

namespace {

// What one segmented send may carry: the kernel's limit of segments, and one IP
// packet's 64 KiB.
constexpr unsigned kMaxSegments = 64;
// Once the burst is spent, the most datagrams handed to the kernel at once, so
// that pacing goes in steps of about 20 KB.
constexpr unsigned kPaceStep = 16;
constexpr size_t kMaxSegmentedBytes = 65535 - 20 - 8;

size_t DatagramBytes(const mmsghdr &m)
{
    size_t bytes = 0;
    for (size_t i = 0; i < m.msg_hdr.msg_iovlen; ++i)
        bytes += m.msg_hdr.msg_iov[i].iov_len;
    return bytes;
}

size_t BatchBytes(const mmsghdr *msgs, unsigned count)
{
    size_t bytes = 0;
    for (unsigned i = 0; i < count; ++i)
        bytes += DatagramBytes(msgs[i]);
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

// The datagrams from msgs on that go in one pacing step: kPaceStep, and more
// steps while what they carry leaves at once all the same (within credit), so a
// picture within the burst goes in as few sends as segmenting allows.
unsigned PaceStep(const mmsghdr *msgs, unsigned count, size_t credit)
{
    unsigned step = std::min(count, kPaceStep);
    size_t taken = BatchBytes(msgs, step);
    while (step < count && taken <= credit) {
        const unsigned more = std::min(count - step, kPaceStep);
        taken += BatchBytes(msgs + step, more);
        step += more;
    }
    return step;
}

// Each datagram on its own, in as few calls as sendmmsg takes. A datagram the
// socket refuses is lost, as one sendto's would be, and the rest still go.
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

}  // namespace

// A run of equal datagrams goes out as one send that the kernel (or the network
// card) cuts into the same datagrams (UDP_SEGMENT); kernels and devices without
// it are told apart by the first refusal, and everything then goes through
// SendEach.
bool RtpUdpv4Transmitter::SendSegmented(const mmsghdr *msgs, unsigned count, const sockaddr_in &to) const
{
    iovec parts[2 * kMaxSegments];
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
        sent = sendmsg(rtpSock_, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP || errno == EIO)) {
        segmenting_.store(false);
        return false;
    }
    return true;  // sent, or lost as any datagram may be
}

void RtpUdpv4Transmitter::SendRtpBatch(mmsghdr *msgs, unsigned count) const
{
    for (const Destination &d : dests_) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(d.ip);
        sa.sin_port = htons(d.port);
        for (unsigned i = 0; i < count; ++i) {
            msgs[i].msg_hdr.msg_name = &sa;
            msgs[i].msg_hdr.msg_namelen = sizeof(sa);
        }
        unsigned i = 0;
        while (i < count) {
            const unsigned step = PaceStep(msgs + i, count - i, pacer_.Credit());
            const unsigned run = segmenting_.load() ? SegmentRun(msgs + i, step) : 1;
            if (run > 1) {
                pacer_.Wait(BatchBytes(msgs + i, run));
                if (SendSegmented(msgs + i, run, sa)) {
                    i += run;
                    continue;
                }
            }
            // Single datagrams up to the next run of equal ones (already counted
            // when the kernel has just refused to send them segmented).
            unsigned end = i + 1;
            while (end < i + step &&
                   (!segmenting_.load() || SegmentRun(msgs + end, i + step - end) == 1))
                ++end;
            if (run <= 1)
                pacer_.Wait(BatchBytes(msgs + i, end - i));
            SendEach(rtpSock_, msgs + i, end - i);
            i = end;
        }
    }
}

void RtpUdpv4Transmitter::SendAll(int sock, const uint8_t *data, size_t len,
                                  uint16_t portOffset) const
{
    for (const Destination &d : dests_) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(d.ip);
        sa.sin_port = htons(uint16_t(d.port + portOffset));
        (void)sendto(sock, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&sa),
                     sizeof(sa));
    }
}

}  // namespace kes::rtp
