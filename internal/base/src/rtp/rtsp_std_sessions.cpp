#include "rtsp_std_sessions.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mi.h"
#include "rtcp_packets.h"
#include "rtp_frame_tag.h"
#include "rtp_header.h"
#include "rtp_segmented_send.h"
#include "debug_log.h"
#include "rtp_state.h"
#include "rtsp_output.h"

using kes::rtp::RtpOutgoing;

namespace {

const uint64_t kReportEveryMs = 5000;
const uint64_t kNtpUnixOffset = 2208988800ull;
const char kCname[] = "main_stream";
const uint32_t kVideoClock = 90000;
const uint32_t kNominalFps = 30;

// The H.264 end tag's NAL unit as the packetizer hands it over, alone in a packet.
bool IsEndTag(const RtpOutgoing &p)
{
    const uint32_t unit = kRtpEndTagLen - 4;
    return p.len == unit && memcmp(p.payload, kRtpH264EndTag + 4, unit) == 0;
}

// How far a session's picture clock moves: as far as the broadcast's, which
// steps by the presentation times, except across a change of source, whose
// times need not follow the last picture's: a step back (which comes as a huge
// step), or one of more than a second, is taken as one picture's time.
void Anchor(stRtspStdTrack_t &track, uint64_t pts)
{
    track.anchorPts = pts;
    track.anchorTs = track.timestamp;
}

uint32_t PictureStep(uint32_t step)
{
    return step <= kVideoClock ? step : kVideoClock / kNominalFps;
}

// How far a session's sound clock moves after a packet: by the samples it holds
// (16-bit stereo), so that each packet is stamped with its first sample's time
// and none overlaps the one before, steered gently toward the clock of the
// presentation times (which the pictures follow, and which jitters by a few
// samples from block to block); a pause of the sound (a change of source) is
// caught up at once, and a step back of the presentation times starts that
// clock anew.
uint32_t SoundStep(stRtspStdTrack_t &track, const RtpOutgoing &p)
{
    const uint32_t samples = uint32_t(p.len / 4);
    const uint32_t gentle = samples / 16, pause = track.clock / 10;
    if (p.timestamp_inc <= track.clock)
        track.presented += p.timestamp_inc;
    const int32_t behind = int32_t(track.presented - (track.timestamp + samples));
    if (behind > int32_t(pause))
        return samples + uint32_t(behind);
    if (behind < -int32_t(pause)) {
        track.presented = track.timestamp + samples;
        return samples;
    }
    if (behind > int32_t(gentle))
        return samples + gentle;
    if (behind < -int32_t(gentle))
        return samples - gentle;
    return samples + uint32_t(behind);
}

// The "$" prefix of an interleaved frame (RFC 2326 section 10.12).
void InterleavedPrefix(uint8_t *out, uint8_t channel, size_t len)
{
    out[0] = '$';
    out[1] = channel;
    kes::rtp::PutBe16(out + 2, uint16_t(len));
}

// What a frame's sends reuse from frame to frame (under the lock): the packets
// as the sessions get them, one session's headers, and the messages that carry
// headers and payloads to the socket.
struct Scratch {
    std::vector<RtpOutgoing> frame;
    std::vector<uint8_t> headers;
    std::vector<iovec> iov;
    std::vector<mmsghdr> msgs;
};

// A run of datagrams of equal size leaves as one segmented send.
void SendUdp(stRtspStdState_t &s, int t, const sockaddr_in &to, Scratch &scratch)
{
    const std::vector<RtpOutgoing> &packets = scratch.frame;
    scratch.iov.resize(packets.size() * 2);
    scratch.msgs.resize(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        scratch.iov[2 * i] = {scratch.headers.data() + i * kes::rtp::kRtpHeaderSize,
                              kes::rtp::kRtpHeaderSize};
        scratch.iov[2 * i + 1] = {const_cast<uint8_t *>(packets[i].payload), packets[i].len};
        msghdr &h = scratch.msgs[i].msg_hdr;
        h = msghdr{};
        h.msg_iov = &scratch.iov[2 * i];
        h.msg_iovlen = 2;
    }
    kes::rtp::SendDatagrams(s.rtpFd[t], scratch.msgs.data(), unsigned(packets.size()), to,
                            s.segmenting[t]);
}

// The frame to one session's track.
void SendTo(stRtspStdState_t &s, stRtspStdSession_t &session, int t, Scratch &scratch,
            uint64_t pts)
{
    const std::vector<RtpOutgoing> &packets = scratch.frame;
    std::vector<uint8_t> &headers = scratch.headers;
    stRtspStdTrack_t &track = session.track[t];
    const bool first = track.packets == 0;
    headers.resize(packets.size() * kes::rtp::kRtpHeaderSize);
    // The broadcast steps a picture's clock after the picture by the time since
    // the one before, which stamps each picture with the time of the picture
    // before it; a session steps before the picture, so that each is stamped
    // with its own time (which matters where the pictures pause, at a change of
    // source). Sound steps packet by packet, each by its own samples.
    if (t == kStdVideo) {
        uint32_t step = 0;
        for (const RtpOutgoing &p : packets)
            step += p.timestamp_inc;
        if (!first) {
            const uint32_t picture = PictureStep(step);
            track.timestamp += picture;
            // Across a change of source the timestamps no longer follow the
            // presentation times: the reports take up from here.
            if (picture != step)
                Anchor(track, pts);
        }
    }
    if (first)
        Anchor(track, pts);
    for (size_t i = 0; i < packets.size(); ++i) {
        const RtpOutgoing &p = packets[i];
        kes::rtp::RtpWriteHeader(headers.data() + i * kes::rtp::kRtpHeaderSize,
                                 {p.pt, p.mark, track.seq, track.timestamp, track.ssrc});
        track.seq++;
        if (t == kStdAudio)
            track.timestamp += SoundStep(track, p);
        track.packets++;
        track.octets += uint32_t(p.len);
    }
    if (!track.tcp) {
        SendUdp(s, t, track.rtp, scratch);
        return;
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        uint8_t prefix[4 + kes::rtp::kRtpHeaderSize];
        InterleavedPrefix(prefix, track.channel, kes::rtp::kRtpHeaderSize + packets[i].len);
        memcpy(prefix + 4, headers.data() + i * kes::rtp::kRtpHeaderSize, kes::rtp::kRtpHeaderSize);
        if (!RtspStdWrite(session.conn, prefix, sizeof(prefix)) ||
            !RtspStdWrite(session.conn, packets[i].payload, packets[i].len))
            return;
    }
}

}  // namespace

stRtspStdState_t &RtspStd(void)
{
    static stRtspStdState_t *state = [] {
        auto *s = new stRtspStdState_t();
        s->listenFd = -1;
        for (int t = 0; t < kStdTracks; ++t) {
            s->rtpFd[t] = s->rtcpFd[t] = -1;
            s->playing[t] = 0;
            s->segmenting[t] = true;
        }
        for (stRtspStdConn_t &c : s->conns)
            c.fd = -1;
        return s;
    }();
    return *state;
}

bool RtspStdWrite(int index, const uint8_t *data, size_t len)
{
    stRtspStdConn_t &c = RtspStd().conns[index];
    if (c.fd < 0 || c.dropped)
        return false;
    const RtspOutputResult r = RtspOutput(c.fd, &c.out, kRtspStdOutputLimit, data, len);
    if (r == kRtspOutputOk)
        return true;
    c.dropped = true;
    c.why = r == kRtspOutputFailed ? "send is failed" : "output not taken: the player does not read";
    return false;
}

void RtspStdSendFrame(int track, const RtpOutgoing *packets, size_t count, bool key,
                      uint64_t pts)
{
    stRtspStdState_t &s = RtspStd();
    if (s.playing[track] == 0 || count == 0)
        return;
    std::lock_guard<std::mutex> hold(s.lock);
    static Scratch scratch;
    std::vector<RtpOutgoing> &frame = scratch.frame;
    frame.assign(packets, packets + count);
    // The end tag marks the frame's end for the box's own receivers only: a
    // standard player takes the marker and the timestamp step on the frame's
    // last NAL unit.
    if (track == kStdVideo && IsEndTag(frame.back())) {
        const RtpOutgoing tag = frame.back();
        frame.pop_back();
        if (frame.empty())
            return;
        frame.back().mark = tag.mark;
        frame.back().timestamp_inc += tag.timestamp_inc;
    }
    for (stRtspStdSession_t &session : s.sessions) {
        stRtspStdTrack_t &t = session.track[track];
        if (!session.used || !t.playing)
            continue;
        if (!t.started) {
            if (track == kStdVideo && !key)
                continue;
            t.started = true;
        }
        SendTo(s, session, track, scratch, pts);
    }
}

void RtspStdSendReports(uint64_t nowMs)
{
    stRtspStdState_t &s = RtspStd();
    for (stRtspStdSession_t &session : s.sessions) {
        for (int t = 0; session.used && t < kStdTracks; ++t) {
            stRtspStdTrack_t &track = session.track[t];
            if (!track.started || nowMs - track.lastReportMs < kReportEveryMs)
                continue;
            track.lastReportMs = nowMs;
            timeval wall{};
            gettimeofday(&wall, nullptr);
            MI_U64 now = 0;
            MiSysGetPts(&now);
            const uint64_t since = now > track.anchorPts ? now - track.anchorPts : 0;
            kes::rtp::RtcpSenderInfo info{};
            info.ntp_msw = uint32_t(uint64_t(wall.tv_sec) + kNtpUnixOffset);
            info.ntp_lsw = uint32_t((uint64_t(wall.tv_usec) << 32) / 1000000u);
            info.rtp_timestamp = track.anchorTs + uint32_t(since * track.clock / 1000000u);
            info.packet_count = track.packets;
            info.octet_count = track.octets;
            std::vector<uint8_t> compound(track.tcp ? 4 : 0);
            kes::rtp::RtcpAppendSenderReport(compound, track.ssrc, info);
            kes::rtp::RtcpAppendSdesCname(compound, track.ssrc, kCname, sizeof(kCname) - 1);
            if (!track.tcp) {
                sendto(s.rtcpFd[t], compound.data(), compound.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr *>(&track.rtcp), sizeof(track.rtcp));
                continue;
            }
            InterleavedPrefix(compound.data(), uint8_t(track.channel + 1), compound.size() - 4);
            RtspStdWrite(session.conn, compound.data(), compound.size());
        }
    }
}

std::string RtspStdHex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof(text), "%08X", v);
    return text;
}

stRtspStdSession_t *RtspStdFindSession(const std::string &header)
{
    const std::string id = header.substr(0, header.find(';'));
    if (id.empty())
        return nullptr;
    for (stRtspStdSession_t &s : RtspStd().sessions)
        if (s.used && RtspStdHex(s.id) == id)
            return &s;
    return nullptr;
}

void RtspStdEndSession(stRtspStdSession_t &session, const char *why)
{
    stRtspStdState_t &s = RtspStd();
    for (int t = 0; t < kStdTracks; ++t)
        if (session.track[t].playing)
            s.playing[t]--;
    LogWrite(2, "rtsp session %08X ended: %s\n", session.id, why);
    session = stRtspStdSession_t{};
}
