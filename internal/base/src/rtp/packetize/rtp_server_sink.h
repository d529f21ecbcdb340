// The packet sink of the two senders: the packets of one frame (or sound block)
// are gathered and go out together through the stream's JRTPServer, once the
// stream's RTP socket can take them, under the process-wide send lock, so that
// one system call carries many packets and the two streams still never send at
// the same moment. The packets, their order, markers and timestamps are those
// the packetizer handed over one by one. A failed wait drops the packets
// gathered since the last send.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <vector>

#include "jrtp_server.h"
#include "rtp_packet_sink.h"

class RtpServerSink : public RtpPacketSink {
public:
    RtpServerSink(JRTPServer *server, pthread_mutex_t *send_lock);
    // Sends what is still gathered.
    ~RtpServerSink();
    RtpServerSink(const RtpServerSink &) = delete;
    RtpServerSink &operator=(const RtpServerSink &) = delete;

    // Copies the payload (the packetizer writes the next fragment's header over
    // its last bytes) and sends the gathered packets once a batch is full.
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t payload_type, bool mark,
                 uint32_t timestamp_inc) override;
    // Sends the gathered packets now: the senders call it at the end of a frame.
    void Flush();

private:
    JRTPServer *server_;
    pthread_mutex_t *sendLock_;
    std::vector<uint8_t> payloads_;                // the gathered payloads, one after another
    std::vector<size_t> offsets_;                  // where each payload starts in payloads_
    std::vector<kes::rtp::RtpOutgoing> packets_;   // the fields of each packet's header
};
