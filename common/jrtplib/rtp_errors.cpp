/*
 * Maps a status number to a fixed English text by searching one constant table. The table pairs
 * each code with its text explicitly, so its order need not follow the enum. The returned strings
 * are literals: they stay valid for the whole run and must not be freed.
 */
#include "rtp_errors.h"

namespace kes::rtp {

namespace {

struct ErrorText {
    int status;
    const char *text;
};

// A status added to the enum needs a row here too; without one the build still succeeds and the
// lookup gives only the generic text.
constexpr ErrorText kTexts[] = {
    {RTP_OK, "No error"},
    {RTP_ERR_SESSION_ALREADY_CREATED, "The session has already been created"},
    {RTP_ERR_SESSION_NOT_CREATED, "The session has not been created"},
    {RTP_ERR_BAD_TIMESTAMP_UNIT, "The session's own timestamp unit must be a positive number"},
    {RTP_ERR_MAX_PACKET_SIZE_TOO_SMALL,
     "The maximum packet size is too small to hold an RTP header or an RTCP report"},
    {RTP_ERR_BAD_RTCP_PARAMETERS,
     "The RTCP bandwidth settings or the minimum RTCP interval are not positive"},
    {RTP_ERR_BAD_PORTBASE, "The RTP port base must be an even number above zero"},
    {RTP_ERR_CANT_CREATE_RTP_SOCKET, "Can't create the RTP socket"},
    {RTP_ERR_CANT_CREATE_RTCP_SOCKET, "Can't create the RTCP socket"},
    {RTP_ERR_CANT_SET_RTP_RECEIVE_BUFFER, "Can't set the receive buffer size of the RTP socket"},
    {RTP_ERR_CANT_SET_RTP_SEND_BUFFER, "Can't set the send buffer size of the RTP socket"},
    {RTP_ERR_CANT_SET_RTCP_RECEIVE_BUFFER, "Can't set the receive buffer size of the RTCP socket"},
    {RTP_ERR_CANT_SET_RTCP_SEND_BUFFER, "Can't set the send buffer size of the RTCP socket"},
    {RTP_ERR_CANT_SET_MULTICAST_TTL, "Can't set the multicast TTL of the sockets"},
    {RTP_ERR_CANT_BIND_RTP_SOCKET, "Can't bind the RTP socket"},
    {RTP_ERR_CANT_BIND_RTCP_SOCKET, "Can't bind the RTCP socket"},
    {RTP_ERR_CANT_START_RTCP_THREAD, "Can't start the RTCP thread"},
    {RTP_ERR_BAD_PAYLOAD_TYPE, "The payload type must lie between 0 and 127"},
    {RTP_ERR_PACKET_TOO_LARGE, "The packet would be larger than the maximum packet size"},
    {RTP_ERR_BAD_DESTINATION,
     "The destination port must leave room for the RTCP port above it"},
    {RTP_ERR_DESTINATION_EXISTS, "The destination is already in the list"},
};

}  // namespace

const char *RtpGetErrorString(int status)
{
    for (const ErrorText &e : kTexts)
        if (e.status == status)
            return e.text;
    // Reached by any number without a row, such as -21 or a positive value, so callers can print
    // the result without a null check.
    return "Unknown error code";
}

}  // namespace kes::rtp
