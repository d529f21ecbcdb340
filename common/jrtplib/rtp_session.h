// An RTP session that sends one source over IPv4 UDP (RFC 3550): it builds the RTP
// packets with the sequence number and timestamp running on from random starting
// points, and a background thread sends RTCP compound packets (a sender report or,
// before anything was sent, an empty receiver report, plus SDES CNAME) at the
// interval of section 6.3, and BYE when the session ends.
//
// The session does not receive RTP. It reads the RTCP that arrives on its RTCP port
// only to count the other members, whose number stretches the report interval. It
// keeps at most kRtcpMaxMembers of them: when the table is full, the member heard
// from longest ago gives way, so that reports with made-up sources cannot grow it.
//
// Create, BYEDestroy and Destroy belong to the session's owner; everything else
// may be called from any number of threads at once, alongside the RTCP thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "rtp_header.h"
#include "rtp_session_params.h"
#include "rtp_udpv4_transmitter.h"

namespace kes::rtp {

// One packet of a batch: its payload and what its header carries.
struct RtpOutgoing {
    const uint8_t *payload;
    size_t len;
    uint8_t pt;
    bool mark;
    uint32_t timestamp_inc;  // added to the timestamp after this packet
};

class RtpSession {
public:
    RtpSession() = default;
    // Ends the session without BYE.
    ~RtpSession();
    RtpSession(const RtpSession &) = delete;
    RtpSession &operator=(const RtpSession &) = delete;

    // Opens the transport, picks the SSRC, first sequence number and timestamp,
    // and starts the RTCP thread. RTP_OK or an RtpStatus.
    int Create(const RtpSessionParams &session, const RtpUdpv4TransmissionParams &transport);
    // Sends RTCP BYE with the reason (at most 255 bytes), waiting at most
    // max_wait_s seconds for the socket to take it, and ends the session. RFC 3550
    // lets a session this small say BYE at once (section 6.3.7).
    void BYEDestroy(double max_wait_s, const void *reason, size_t reason_len);
    // Ends the session without BYE.
    void Destroy();

    bool IsActive() const;
    uint32_t GetLocalSSRC() const;
    // The other members the session counts.
    static constexpr size_t kRtcpMaxMembers = 1024;
    size_t MemberCount() const;
    // The RTP socket, for callers that wait until it can take a packet; -1 when
    // there is no session.
    int GetRTPSocket() const;

    // Used by SendPacket(data, len).
    int SetDefaultPayloadType(uint8_t pt);
    int SetDefaultMark(bool mark);
    int SetDefaultTimestampIncrement(uint32_t inc);

    // ip in host byte order; RTCP goes to port + 1.
    int AddDestination(uint32_t ip, uint16_t port);

    // Sends one packet stamped with the current timestamp, then advances the
    // timestamp by timestamp_inc, so the increment counts from this packet to the
    // next. Send errors of the socket lose the packet and are not reported.
    int SendPacket(const void *data, size_t len, uint8_t pt, bool mark, uint32_t timestamp_inc);
    int SendPacket(const void *data, size_t len);
    // Sends count packets as count SendPacket calls would, with the same
    // sequence numbers, timestamps and counts, in as few system calls as the
    // transport allows. At most kRtpMaxBatch packets; nothing is sent when one of
    // them is refused.
    static constexpr size_t kRtpMaxBatch = 64;
    int SendPackets(const RtpOutgoing *packets, size_t count);

private:
    using Clock = std::chrono::steady_clock;
    struct Member {
        Clock::time_point last_seen;
        Clock::time_point last_sender_report;
        std::list<uint32_t>::iterator in_silence;   // its place in bySilence_
    };

    static void *RtcpThreadMain(void *self);
    void RtcpLoop();
    // With lock_ held.
    double NextInterval(Clock::time_point now) const;
    void ForgetSilentMembers(Clock::time_point now);
    void NoteMember(uint32_t ssrc, bool sender_report, Clock::time_point now);
    void ForgetMember(uint32_t ssrc);
    bool WeSent(Clock::time_point now) const;
    std::vector<uint8_t> BuildCompound(Clock::time_point now, bool bye, const uint8_t *bye_reason,
                                       size_t bye_len) const;
    void ReadIncomingRtcp();
    void StopRtcpThread();

    mutable std::mutex lock_;
    bool active_ = false;
    RtpSessionParams params_;
    RtpUdpv4Transmitter transport_;
    std::string cname_;
    std::vector<uint8_t> packet_;   // one datagram, reused for every send
    uint8_t batchHeaders_[kRtpMaxBatch][kRtpHeaderSize] = {};  // the headers of a batch

    uint32_t ssrc_ = 0;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
    uint8_t defaultPt_ = 0;
    bool defaultMark_ = false;
    uint32_t defaultInc_ = 0;

    uint32_t packetCount_ = 0;
    uint32_t octetCount_ = 0;
    bool sentRtp_ = false;
    uint32_t lastTimestamp_ = 0;
    Clock::time_point lastRtpTime_;

    bool sentRtcp_ = false;
    double avgRtcpSize_ = 0;
    double lastInterval_ = 0;
    std::map<uint32_t, Member> members_;   // the others, by SSRC
    std::list<uint32_t> bySilence_;        // their SSRCs, the longest silent first

    pthread_t thread_{};
    bool threadRunning_ = false;
    int wake_[2] = {-1, -1};               // written to stop the RTCP thread
};

}  // namespace kes::rtp
