// JRTPServer: one RTP session of mediacast (picture or sound), set up for the
// broadcast sender: the session's defaults, the transport mode and the one
// destination come from jrtp_init_server; every packet is sent with an explicit
// payload type, marker and timestamp increment.
#pragma once

#include <cstdint>

#include "rtp_session.h"
#include "rtp_session_params.h"
#include "rtp_udpv4_transmitter.h"

class JRTPServer {
public:
    JRTPServer();
    // Ends the session with BYE, waiting at most 10 seconds.
    ~JRTPServer();
    JRTPServer(const JRTPServer &) = delete;
    JRTPServer &operator=(const JRTPServer &) = delete;

    // dest_ip: the destination's four octets, first octet first. RTCP uses the
    // port above each RTP port. Returns 0; any failure ends the process
    // (JrtpCheckError).
    int jrtp_init_server(uint8_t transport_mode, uint16_t local_port, const uint8_t dest_ip[4],
                         double clock_rate, uint16_t dest_port, uint8_t payload_type, bool mark,
                         uint32_t timestamp_inc);

    // Returns 0; a failure of the library ends the process (JrtpCheckError).
    int JrtpSendPacket(const void *data, uint32_t len, uint8_t payload_type, bool mark,
                       uint32_t timestamp_inc);
    // Sends up to kes::rtp::RtpSession::kRtpMaxBatch packets as that many
    // JrtpSendPacket calls would, in as few system calls as the socket allows.
    // Returns 0; a failure ends the process as above.
    int JrtpSendPackets(const kes::rtp::RtpOutgoing *packets, size_t count);

    // The session's own SSRC, or -1 while there is no session.
    int64_t JrtpGetLocalSSRC() const;

    // The session's RTP socket, which the senders wait on until it is writable;
    // -1 while there is no session.
    int JrtpGetRtpSocket() const;

private:
    kes::rtp::RtpUdpv4TransmissionParams transparams_;
    kes::rtp::RtpSessionParams sessparams_;
    kes::rtp::RtpSession session_;
};

// For a negative library status: prints "ERROR: " and the status's text, and ends
// the process with status -1. Anything else returns.
void JrtpCheckError(int status);
