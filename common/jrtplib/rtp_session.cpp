/*
 * Runs one outgoing RTP stream: callers send packets while a background thread sends RTCP reports
 * and keeps a table of the other participants. Create opens the transport, picks the random
 * starting values and then starts the thread. SendPacket and SendPackets advance the sequence
 * number, timestamp and counters, from which BuildCompound later fills its reports. RtcpLoop waits
 * on the RTCP socket and a pipe, feeds what arrives into the member table and times the next
 * report by it. That shared state is guarded by lock_, which the thread gives up while it waits.
 * To end a session, the thread is joined first and the transport closed after it.
 */
#include "rtp_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "net_wait.h"
#include "rtcp_interval.h"
#include "rtcp_packets.h"
#include "rtp_errors.h"
#include "rtp_header.h"
#include "rtp_random.h"

namespace kes::rtp {

namespace {

// Big enough for a sender report, an SDES chunk with a full CNAME and a BYE.
constexpr size_t kMinPacketSize = 600;
// UDP and IPv4 headers, which RFC 3550 counts into the average RTCP size.
constexpr double kUdpIpHeaders = 28;
// A member not heard from for this many report intervals has left (6.3.5).
constexpr double kMemberTimeoutIntervals = 5;
// Seconds between 1900 (NTP's epoch) and 1970.
constexpr uint64_t kNtpUnixOffset = 2208988800ull;

// "user@host" as section 6.5.1 suggests, or the host alone without a user name.
std::string MakeCname()
{
    char host[256] = {};
    // A truncated name may come back without a terminator, so the last byte of the zeroed buffer
    // is kept out of reach.
    if (gethostname(host, sizeof(host) - 1) != 0)
        strcpy(host, "localhost");
    char buf[1024];
    passwd pw{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested. The strings in pw point into buf, hence the copy into a std::string before
    // returning.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found && pw.pw_name[0])
        return std::string(pw.pw_name) + "@" + host;
    return host;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

}  // namespace

RtpSession::~RtpSession() { Destroy(); }

int RtpSession::Create(const RtpSessionParams &session, const RtpUdpv4TransmissionParams &transport)
{
    std::unique_lock<std::mutex> guard(lock_);
    if (active_)
        return RTP_ERR_SESSION_ALREADY_CREATED;
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    // BuildCompound divides by this unit.
    if (!(session.own_timestamp_unit > 0) || !std::isfinite(session.own_timestamp_unit))
        return RTP_ERR_BAD_TIMESTAMP_UNIT;
    // This minimum also keeps packet_.size() - kRtpHeaderSize in the send methods from wrapping
    // below zero.
    if (session.max_packet_size < kMinPacketSize)
        return RTP_ERR_MAX_PACKET_SIZE_TOO_SMALL;
    if (!(session.session_bandwidth > 0) || !(session.control_fraction > 0) ||
        !(session.min_rtcp_interval > 0))
        return RTP_ERR_BAD_RTCP_PARAMETERS;
    int status = transport_.Create(transport);
    if (status < 0)
        return status;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        transport_.Destroy();
        return RTP_ERR_CANT_START_RTCP_THREAD;
    }

    params_ = session;
    cname_ = MakeCname();
    packet_.assign(session.max_packet_size, 0);
    ssrc_ = RtpRandom32();
    sequence_ = uint16_t(RtpRandom32());
    timestamp_ = RtpRandom32();
    defaultPt_ = 0;
    defaultMark_ = false;
    defaultInc_ = 0;
    packetCount_ = octetCount_ = 0;
    sentRtp_ = sentRtcp_ = false;
    members_.clear();
    bySilence_.clear();
    // The average starts from the size of a report like the first one. This has to follow the new
    // SSRC, the CNAME and the reset of sentRtp_, because BuildCompound reads all three.
    avgRtcpSize_ = double(BuildCompound(Clock::now(), false, nullptr, 0).size()) + kUdpIpHeaders;
    lastInterval_ = 0;

    // The new thread begins by taking lock_, so it stays blocked until Create has returned and
    // sees a fully set up session.
    if (pthread_create(&thread_, nullptr, RtcpThreadMain, this) != 0) {
        close(wake_[0]);
        close(wake_[1]);
        wake_[0] = wake_[1] = -1;
        transport_.Destroy();
        return RTP_ERR_CANT_START_RTCP_THREAD;
    }
    threadRunning_ = true;
    active_ = true;
    return RTP_OK;
}

// Must be called without lock_: the thread needs the lock after its wait before it can notice the
// byte in the pipe, so joining with the lock held would deadlock. The pipe is closed after the
// join, as the thread polls its read end until then. A second call finds threadRunning_ false and
// does nothing.
void RtpSession::StopRtcpThread()
{
    if (!threadRunning_)
        return;
    char one = 1;
    (void)!write(wake_[1], &one, 1);
    pthread_join(thread_, nullptr);
    threadRunning_ = false;
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void RtpSession::BYEDestroy(double max_wait_s, const void *reason, size_t reason_len)
{
    // The thread takes lock_ itself, so it is stopped before the lock is held.
    StopRtcpThread();
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return;
    // A participant that never sent anything leaves without BYE (6.3.7).
    if (sentRtp_ || sentRtcp_) {
        // Zero, negative and NaN waits become 0, a single check without waiting. The cap of an
        // hour keeps the product, at most 3,600,000 ms, within an int; 0.25 s gives 250 ms.
        int ms = max_wait_s > 0 ? int(std::min(max_wait_s, 3600.0) * 1000) : 0;
        if (NetWaitFd(transport_.RtcpSocket(), POLLOUT, ms) == 1) {
            std::vector<uint8_t> bye =
                BuildCompound(Clock::now(), true, static_cast<const uint8_t *>(reason), reason_len);
            transport_.SendRtcp(bye.data(), bye.size());
        }
    }
    transport_.Destroy();
    active_ = false;
}

// Harmless on a session that never started or has already ended, which the destructor relies on
// after BYEDestroy.
void RtpSession::Destroy()
{
    StopRtcpThread();
    std::lock_guard<std::mutex> guard(lock_);
    transport_.Destroy();
    active_ = false;
}

bool RtpSession::IsActive() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

// Gives 0 before the first Create; after the session ends, the last SSRC remains readable.
uint32_t RtpSession::GetLocalSSRC() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ssrc_;
}

int RtpSession::GetRTPSocket() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_ ? transport_.RtpSocket() : -1;
}

// Create resets the three defaults, so they have to be set again for each new session.
int RtpSession::SetDefaultPayloadType(uint8_t pt)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    if (pt > kRtpMaxPayloadType)
        return RTP_ERR_BAD_PAYLOAD_TYPE;
    defaultPt_ = pt;
    return RTP_OK;
}

int RtpSession::SetDefaultMark(bool mark)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    defaultMark_ = mark;
    return RTP_OK;
}

int RtpSession::SetDefaultTimestampIncrement(uint32_t inc)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    defaultInc_ = inc;
    return RTP_OK;
}

// The transport forgets its destinations when the session ends, so they must be added after every
// Create.
int RtpSession::AddDestination(uint32_t ip, uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    return transport_.AddDestination(ip, port);
}

int RtpSession::SendPacket(const void *data, size_t len)
{
    uint8_t pt;
    bool mark;
    uint32_t inc;
    {
        // The defaults are copied in one locked step and the lock is released before the call
        // below, which takes the same non-recursive mutex itself.
        std::lock_guard<std::mutex> guard(lock_);
        pt = defaultPt_;
        mark = defaultMark_;
        inc = defaultInc_;
    }
    return SendPacket(data, len, pt, mark, inc);
}

int RtpSession::SendPacket(const void *data, size_t len, uint8_t pt, bool mark,
                           uint32_t timestamp_inc)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    if (pt > kRtpMaxPayloadType)
        return RTP_ERR_BAD_PAYLOAD_TYPE;
    if (len > packet_.size() - kRtpHeaderSize)
        return RTP_ERR_PACKET_TOO_LARGE;
    RtpWriteHeader(packet_.data(), {pt, mark, sequence_, timestamp_, ssrc_});
    if (len > 0)
        memcpy(packet_.data() + kRtpHeaderSize, data, len);
    transport_.SendRtp(packet_.data(), kRtpHeaderSize + len);

    // These two form a pair: BuildCompound extrapolates the report's timestamp from the last
    // packet's timestamp and the moment it was sent.
    lastTimestamp_ = timestamp_;
    lastRtpTime_ = Clock::now();
    sentRtp_ = true;
    ++packetCount_;
    // Counts payload bytes alone, without the RTP header. This and the other unsigned counters
    // simply wrap around.
    octetCount_ += uint32_t(len);
    ++sequence_;
    timestamp_ += timestamp_inc;
    return RTP_OK;
}

int RtpSession::SendPackets(const RtpOutgoing *packets, size_t count)
{
    if (count > kRtpMaxBatch)
        return RTP_ERR_PACKET_TOO_LARGE;
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_)
        return RTP_ERR_SESSION_NOT_CREATED;
    // All packets are checked before any header is written, so a refused batch leaves the sequence
    // number, timestamp and counters untouched.
    for (size_t i = 0; i < count; ++i) {
        if (packets[i].pt > kRtpMaxPayloadType)
            return RTP_ERR_BAD_PAYLOAD_TYPE;
        if (packets[i].len > packet_.size() - kRtpHeaderSize)
            return RTP_ERR_PACKET_TOO_LARGE;
    }
    if (count == 0)
        return RTP_OK;
    iovec parts[kRtpMaxBatch][2];
    mmsghdr msgs[kRtpMaxBatch] = {};
    for (size_t i = 0; i < count; ++i) {
        const RtpOutgoing &p = packets[i];
        // Headers sit in batchHeaders_ and payloads stay in the caller's memory; the iovecs point
        // at both until SendRtpBatch returns. Starting at timestamp 9000, increments 0, 0 and 3000
        // stamp all three packets 9000 and leave 12000 for the next one.
        RtpWriteHeader(batchHeaders_[i], {p.pt, p.mark, sequence_, timestamp_, ssrc_});
        parts[i][0] = {batchHeaders_[i], kRtpHeaderSize};
        parts[i][1] = {const_cast<uint8_t *>(p.payload), p.len};
        msgs[i].msg_hdr.msg_iov = parts[i];
        msgs[i].msg_hdr.msg_iovlen = p.len > 0 ? 2 : 1;
        lastTimestamp_ = timestamp_;
        ++packetCount_;
        octetCount_ += uint32_t(p.len);
        ++sequence_;
        timestamp_ += p.timestamp_inc;
    }
    transport_.SendRtpBatch(msgs, unsigned(count));
    lastRtpTime_ = Clock::now();
    sentRtp_ = true;
    return RTP_OK;
}

// Before the first report, any packet sent is enough. Later the last packet must be younger than
// two intervals: with an interval of 5 s, one sent 9 s ago counts and one sent 10 s ago does not.
bool RtpSession::WeSent(Clock::time_point now) const
{
    // Section 6.4: a sender report while data went out since the report before
    // the last one.
    return sentRtp_ && (!sentRtcp_ || Seconds(now - lastRtpTime_) < 2 * lastInterval_);
}

// Needs lock_ held, or a thread not yet started. The report comes first because RFC 3550 requires
// a compound packet to open with one.
std::vector<uint8_t> RtpSession::BuildCompound(Clock::time_point now, bool bye,
                                               const uint8_t *bye_reason, size_t bye_len) const
{
    std::vector<uint8_t> out;
    if (WeSent(now)) {
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        // The RTP timestamp that belongs to this very instant: the last packet's,
        // moved on by the time since it went out.
        double since = Seconds(now - lastRtpTime_);
        RtcpSenderInfo info{};
        info.ntp_msw = uint32_t(uint64_t(wall.tv_sec) + kNtpUnixOffset);
        // Converts nanoseconds to units of 1/2^32 second: 500,000,000 ns becomes 2147483648. The
        // shifted value stays below 2^62, so 64 bits hold it.
        info.ntp_lsw = uint32_t((uint64_t(wall.tv_nsec) << 32) / 1000000000ull);
        // With a unit of 1/90000, a report built half a second after the last packet adds about
        // 45000 ticks.
        info.rtp_timestamp = lastTimestamp_ + uint32_t(since / params_.own_timestamp_unit);
        info.packet_count = packetCount_;
        info.octet_count = octetCount_;
        RtcpAppendSenderReport(out, ssrc_, info);
    } else {
        RtcpAppendEmptyReceiverReport(out, ssrc_);
    }
    RtcpAppendSdesCname(out, ssrc_, cname_.data(), cname_.size());
    if (bye)
        RtcpAppendBye(out, ssrc_, bye_reason, bye_reason ? bye_len : 0);
    return out;
}

void *RtpSession::RtcpThreadMain(void *self)
{
    static_cast<RtpSession *>(self)->RtcpLoop();
    return nullptr;
}

double RtpSession::NextInterval(Clock::time_point now) const
{
    RtcpIntervalInput in{};
    in.we_sent = WeSent(now);
    // The table leaves this session out, hence the 1: three other members make four.
    in.members = 1 + int(members_.size());
    in.senders = in.we_sent ? 1 : 0;
    for (const auto &m : members_)
        if (Seconds(now - m.second.last_sender_report) < 2 * lastInterval_)
            ++in.senders;
    in.rtcp_bandwidth = params_.session_bandwidth * params_.control_fraction;
    in.avg_rtcp_size = avgRtcpSize_;
    in.min_interval = params_.min_rtcp_interval;
    in.initial = !sentRtcp_;
    return RtcpRandomizedInterval(RtcpDeterministicInterval(in), RtpRandomUnit());
}

// The list is ordered by last_seen, so the loop can stop at the first member still within the
// limit. lastInterval_ is 0 until the first report has gone out, and the minimum stands in for it;
// with a minimum of 5 s nobody is dropped before 25 s of silence.
void RtpSession::ForgetSilentMembers(Clock::time_point now)
{
    double limit = kMemberTimeoutIntervals * std::max(lastInterval_, params_.min_rtcp_interval);
    while (!bySilence_.empty() &&
           Seconds(now - members_.at(bySilence_.front()).last_seen) > limit)
        ForgetMember(bySilence_.front());
}

void RtpSession::NoteMember(uint32_t ssrc, bool sender_report, Clock::time_point now)
{
    auto it = members_.find(ssrc);
    if (it == members_.end()) {
        // Room is made before inserting, so the table never exceeds kRtcpMaxMembers. Each SSRC in
        // members_ has exactly one entry in bySilence_, so a full table guarantees a front
        // element.
        if (members_.size() >= kRtcpMaxMembers)
            ForgetMember(bySilence_.front());
        it = members_.emplace(ssrc, Member{}).first;
        it->second.in_silence = bySilence_.insert(bySilence_.end(), ssrc);
    } else {
        // Moving the node to the end keeps the order by silence, and splice leaves the stored
        // iterator valid.
        bySilence_.splice(bySilence_.end(), bySilence_, it->second.in_silence);
    }
    it->second.last_seen = now;
    if (sender_report)
        it->second.last_sender_report = now;
}

// An unknown SSRC is ignored, as when a BYE comes from a source not in the table. The list entry
// goes first because its iterator is stored in the map element.
void RtpSession::ForgetMember(uint32_t ssrc)
{
    auto it = members_.find(ssrc);
    if (it == members_.end())
        return;
    bySilence_.erase(it->second.in_silence);
    members_.erase(it);
}

size_t RtpSession::MemberCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return members_.size();
}

void RtpSession::ReadIncomingRtcp()
{
    uint8_t buf[2048];
    for (;;) {
        // Reads until the socket is empty. The call must not block, since lock_ is held and
        // senders would stall.
        ssize_t got = recv(transport_.RtcpSocket(), buf, sizeof(buf), MSG_DONTWAIT);
        if (got <= 0)
            return;
        Clock::time_point now = Clock::now();
        // The first pass only looks for our own SSRC, so that a looped-back packet can be dropped
        // whole before any of its sources is noted.
        bool own = false;
        RtcpReadCompound(buf, size_t(got), [&](uint32_t ssrc, RtcpSourceNote::Kind) {
            own = own || ssrc == ssrc_;
        });
        if (own && !params_.accept_own_packets)
            continue;
        RtcpReadCompound(buf, size_t(got), [&](uint32_t ssrc, RtcpSourceNote::Kind kind) {
            if (ssrc == ssrc_)
                return;
            if (kind == RtcpSourceNote::Bye)
                ForgetMember(ssrc);
            else
                NoteMember(ssrc, kind == RtcpSourceNote::SenderReport, now);
        });
    }
}

void RtpSession::RtcpLoop()
{
    std::unique_lock<std::mutex> guard(lock_);
    Clock::time_point next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(NextInterval(Clock::now())));
    for (;;) {
        // An overdue report gives 0 rather than a negative timeout, which poll would take as
        // waiting forever.
        int wait_ms = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {transport_.RtcpSocket(), POLLIN, 0}};
        // Senders can work during the wait. Both descriptors remain open meanwhile, because the
        // session joins this thread before closing them.
        guard.unlock();
        int ready = NetWaitFds(fds, 2, wait_ms);
        guard.lock();
        if (ready > 0 && (fds[0].revents & POLLIN))
            return;
        if (ready > 0 && (fds[1].revents & POLLIN))
            ReadIncomingRtcp();
        // Incoming RTCP may end the wait early; next is left as it is, so that traffic cannot
        // postpone the report.
        Clock::time_point now = Clock::now();
        if (now < next)
            continue;
        std::vector<uint8_t> compound = BuildCompound(now, false, nullptr, 0);
        transport_.SendRtcp(compound.data(), compound.size());
        // Moves the average a sixteenth of the way to the new size: from 100, a packet of 116
        // bytes with headers gives 101.
        avgRtcpSize_ += (double(compound.size()) + kUdpIpHeaders - avgRtcpSize_) / 16;
        sentRtcp_ = true;
        // Departed members are removed before the interval is computed, so they no longer stretch
        // it.
        ForgetSilentMembers(now);
        lastInterval_ = NextInterval(now);
        next = now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(lastInterval_));
    }
}

}  // namespace kes::rtp
