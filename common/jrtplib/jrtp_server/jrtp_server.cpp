/*
 * Wraps one RTP session so that its callers need no error handling: each library status that can
 * fail goes through JrtpCheckError, which ends the process on a negative one. jrtp_init_server
 * fills the two parameter structs, creates the session from them, then sets its defaults and
 * destination; sending comes after that. The destructor closes the session with a BYE.
 */
#include "jrtp_server.h"

#include <cstdio>
#include <cstdlib>

#include "rtp_errors.h"

namespace {

// The RTP datagrams of both streams stay far below this; RTCP needs less still.
constexpr size_t kMaxPacketSize = 60128;
constexpr double kByeWaitSeconds = 10;

}  // namespace

void JrtpCheckError(int status)
{
    if (status >= 0)
        return;
    // exit does not unwind the stack, so a JRTPServer held in a local variable or on the heap is
    // not destroyed and sends no BYE on this path.
    printf("ERROR: %s\n", kes::rtp::RtpGetErrorString(status));
    exit(-1);
}

JRTPServer::JRTPServer()
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "JRTPServer", __LINE__);
}

JRTPServer::~JRTPServer()
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "~JRTPServer", __LINE__);
    session_.BYEDestroy(kByeWaitSeconds, "", 0);
}

int JRTPServer::jrtp_init_server(uint8_t transport_mode, uint16_t local_port,
                                 const uint8_t dest_ip[4], double clock_rate, uint16_t dest_port,
                                 uint8_t payload_type, bool mark, uint32_t timestamp_inc)
{
    // The unit is seconds per timestamp tick: a clock rate of 90000 gives 1/90000.
    sessparams_.own_timestamp_unit = 1.0 / clock_rate;
    sessparams_.accept_own_packets = true;
    sessparams_.max_packet_size = kMaxPacketSize;
    printf("file(%s),func(%s),line[%d],init timestamp=%f,\n", __FILE__, __func__, __LINE__,
           clock_rate);

    transparams_.portbase = local_port;
    transparams_.transport_mode = transport_mode;
    printf("file(%s),func(%s),line[%d],src port=%d,net_type=%d\n", __FILE__, __func__, __LINE__,
           local_port, transport_mode);

    JrtpCheckError(session_.Create(sessparams_, transparams_));
    JrtpCheckError(session_.SetDefaultPayloadType(payload_type));
    JrtpCheckError(session_.SetDefaultMark(mark));
    JrtpCheckError(session_.SetDefaultTimestampIncrement(timestamp_inc));
    // Octets 1, 2, 3, 4 become 0x01020304, in host order. The casts keep the shift by 24 unsigned;
    // a plain octet would be promoted to int and could reach its sign bit.
    uint32_t ip = uint32_t(dest_ip[0]) << 24 | uint32_t(dest_ip[1]) << 16 |
                  uint32_t(dest_ip[2]) << 8 | dest_ip[3];
    JrtpCheckError(session_.AddDestination(ip, dest_port));
    printf("file(%s),func(%s),line[%d],timestampinc=%d,dest_ip=%d.%d.%d.%d,dest_port=%d\n",
           __FILE__, __func__, __LINE__, int(timestamp_inc), dest_ip[0], dest_ip[1], dest_ip[2],
           dest_ip[3], dest_port);
    return 0;
}

int JRTPServer::JrtpSendPacket(const void *data, uint32_t len, uint8_t payload_type, bool mark,
                               uint32_t timestamp_inc)
{
    JrtpCheckError(session_.SendPacket(data, len, payload_type, mark, timestamp_inc));
    return 0;
}

int JRTPServer::JrtpSendPackets(const kes::rtp::RtpOutgoing *packets, size_t count)
{
    JrtpCheckError(session_.SendPackets(packets, count));
    return 0;
}

int64_t JRTPServer::JrtpGetLocalSSRC() const
{
    // 64 bits hold every 32-bit SSRC beside the -1: 0xFFFFFFFF comes back as 4294967295.
    return session_.IsActive() ? int64_t(session_.GetLocalSSRC()) : -1;
}

int JRTPServer::JrtpGetRtpSocket() const { return session_.GetRTPSocket(); }
