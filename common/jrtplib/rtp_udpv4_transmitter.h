// IPv4 UDP transport of an RTP session: one socket for RTP at the port base and
// one for RTCP just above it, and the list of destinations both are sent to (RTCP
// to each destination's port + 1).
//
// Besides the usual set-up, both sockets get SO_REUSEADDR before they are bound,
// so that a restarted sender gets its ports back at once, and SO_BROADCAST in the
// broadcast transport mode, so that the subnet broadcast address can be a
// destination. In any other mode the kernel refuses broadcast sends; like every
// send error that only loses the packet.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

#include "rtp_pacer.h"

namespace kes::rtp {

// The transport mode in which the sockets may send to a broadcast address.
constexpr uint8_t kRtpTransportBroadcast = 2;

struct RtpUdpv4TransmissionParams {
    uint16_t portbase = 5000;         // RTP port; RTCP is portbase + 1
    uint8_t multicast_ttl = 1;
    int rtp_send_buffer = 32768;
    int rtp_receive_buffer = 32768;
    int rtcp_send_buffer = 32768;
    int rtcp_receive_buffer = 32768;
    uint8_t transport_mode = 0;       // kRtpTransportBroadcast turns on SO_BROADCAST
};

class RtpUdpv4Transmitter {
public:
    RtpUdpv4Transmitter() = default;
    ~RtpUdpv4Transmitter() { Destroy(); }
    RtpUdpv4Transmitter(const RtpUdpv4Transmitter &) = delete;
    RtpUdpv4Transmitter &operator=(const RtpUdpv4Transmitter &) = delete;

    // Opens and binds both sockets; RTP_OK or an RtpStatus.
    int Create(const RtpUdpv4TransmissionParams &params);
    // Closes the sockets and forgets the destinations.
    void Destroy();

    int RtpSocket() const { return rtpSock_; }
    int RtcpSocket() const { return rtcpSock_; }

    // ip in host byte order. The RTCP port port + 1 must exist.
    int AddDestination(uint32_t ip, uint16_t port);
    bool HasDestinations() const { return !dests_.empty(); }

    // Send to every destination; send errors are ignored (the datagram is lost).
    void SendRtp(const uint8_t *data, size_t len) const;
    void SendRtcp(const uint8_t *data, size_t len) const;
    // count RTP datagrams, each gathered from its message's iovecs, to every
    // destination in order and in as few system calls as the kernel allows:
    // runs of equal datagrams as one segmented send where the kernel offers it,
    // the others through sendmmsg. The messages' addresses are set here. A
    // datagram the socket refuses is lost and the rest still go. Paced: after
    // the first kPaceBurstBytes, no faster than kPaceHeadroom times the stream's
    // rate, or kPaceBytesPerSecond when that is more.
    void SendRtpBatch(mmsghdr *msgs, unsigned count) const;

    // Three times the stream's bit rate, and at least three times the box's own
    // (4 Mbit/s): a key picture of 170 KB leaves in about 90 ms, three pictures'
    // time, and a stream of a higher bit rate than the box ships with still keeps
    // up. At 25 Mbit/s a player sharing its processor with other work still lost
    // packets of such pictures now and then (H.264, one run in two).
    static constexpr double kPaceHeadroom = 3;
    static constexpr double kPaceBytesPerSecond = 12e6 / 8;
    static constexpr size_t kPaceBurstBytes = 32 * 1024;

private:
    struct Destination {
        uint32_t ip;
        uint16_t port;
    };
    void SendAll(int sock, const uint8_t *data, size_t len, uint16_t portOffset) const;

    int rtpSock_ = -1;
    int rtcpSock_ = -1;
    std::vector<Destination> dests_;
    mutable std::atomic<bool> segmenting_{true};  // segmented sends not refused yet
    mutable RtpPacer pacer_{kPaceBytesPerSecond, kPaceHeadroom, kPaceBurstBytes};
};

}  // namespace kes::rtp
