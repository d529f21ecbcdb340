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
#include "rtp_segmented_send.h"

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

// Once the burst is spent, the most datagrams handed to the kernel at once, so
// that pacing goes in steps of about 20 KB.
constexpr unsigned kPaceStep = 16;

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

}  // namespace

void RtpUdpv4Transmitter::SendRtpBatch(mmsghdr *msgs, unsigned count) const
{
    for (const Destination &d : dests_) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(d.ip);
        sa.sin_port = htons(d.port);
        for (unsigned i = 0; i < count;) {
            const unsigned step = PaceStep(msgs + i, count - i, pacer_.Credit());
            pacer_.Wait(BatchBytes(msgs + i, step));
            SendDatagrams(rtpSock_, msgs + i, step, sa, segmenting_);
            i += step;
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
