// Status codes of the RTP session library. Every failure has a negative code of its
// own, so that a caller which only prints RtpGetErrorString(status) still tells the
// reader exactly which step failed.
#pragma once

namespace kes::rtp {

enum RtpStatus : int {
    RTP_OK = 0,
    RTP_ERR_SESSION_ALREADY_CREATED = -1,
    RTP_ERR_SESSION_NOT_CREATED = -2,
    RTP_ERR_BAD_TIMESTAMP_UNIT = -3,
    RTP_ERR_MAX_PACKET_SIZE_TOO_SMALL = -4,
    RTP_ERR_BAD_RTCP_PARAMETERS = -5,
    RTP_ERR_BAD_PORTBASE = -6,
    RTP_ERR_CANT_CREATE_RTP_SOCKET = -7,
    RTP_ERR_CANT_CREATE_RTCP_SOCKET = -8,
    RTP_ERR_CANT_SET_RTP_RECEIVE_BUFFER = -9,
    RTP_ERR_CANT_SET_RTP_SEND_BUFFER = -10,
    RTP_ERR_CANT_SET_RTCP_RECEIVE_BUFFER = -11,
    RTP_ERR_CANT_SET_RTCP_SEND_BUFFER = -12,
    RTP_ERR_CANT_SET_MULTICAST_TTL = -13,
    RTP_ERR_CANT_BIND_RTP_SOCKET = -14,
    RTP_ERR_CANT_BIND_RTCP_SOCKET = -15,
    RTP_ERR_CANT_START_RTCP_THREAD = -16,
    RTP_ERR_BAD_PAYLOAD_TYPE = -17,
    RTP_ERR_PACKET_TOO_LARGE = -18,
    RTP_ERR_BAD_DESTINATION = -19,
    RTP_ERR_DESTINATION_EXISTS = -20,
};

// A text for every status above; a generic text for anything else.
const char *RtpGetErrorString(int status);

}  // namespace kes::rtp
