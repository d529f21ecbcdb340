// The packet sink of the two senders: every packet goes out through the stream's
// JRTPServer under the process-wide send lock, once the stream's RTP socket can
// take it, so that picture and sound packets interleave one at a time. A failed
// wait drops that packet only.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "jrtp_server.h"
#include "rtp_packet_sink.h"

class RtpServerSink : public RtpPacketSink {
public:
    RtpServerSink(JRTPServer *server, pthread_mutex_t *send_lock)
        : server_(server), sendLock_(send_lock)
    {
    }
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                 uint32_t timestamp_inc) override;

private:
    JRTPServer *server_;
    pthread_mutex_t *sendLock_;
};
