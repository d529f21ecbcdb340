/*
 * Rebuilds stored frames for the packetizer, paces the loop that sends them and reads its CPU
 * cost; the caller carries the time stamps and scratch buffer from frame to frame.
 */
#include "replay_frames.h"

#include <sys/resource.h>

#include "rtp_frame_tag.h"
#include "rtp_video_frame.h"

void PacketizeStoredFrame(RtpPacketSink *sink, const std::vector<uint8_t> &stream, const AccessUnit &u,
                          bool hevc, uint64_t period, uint64_t *pts, uint64_t *last_pts,
                          std::vector<uint8_t> *scratch)
{
    const uint8_t *tag = hevc ? kRtpH265EndTag : kRtpH264EndTag;
    scratch->assign(stream.begin() + long(u.offset), stream.begin() + long(u.offset + u.length));
    scratch->insert(scratch->end(), tag, tag + kRtpEndTagLen);
    *pts += period;
    rtp_send_video_frame(sink, scratch->data(), uint32_t(scratch->size()), true, *pts, last_pts,
                         rtp_video_payload_type(hevc ? MI_STREAM_FORMAT_H265 : MI_STREAM_FORMAT_H264));
}

FrameClock::FrameClock(uint64_t period_us) : periodNs_(period_us * 1000)
{
    clock_gettime(CLOCK_MONOTONIC, &next_);
}

void FrameClock::WaitNext()
{
    next_.tv_nsec += long(periodNs_);
    // Carries whole seconds, since tv_nsec must stay below 1000000000.
    while (next_.tv_nsec >= 1000000000L) {
        next_.tv_nsec -= 1000000000L;
        ++next_.tv_sec;
    }
    // The deadline is absolute, so time spent sending adds no drift, and one already past returns
    // at once.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
}

double CpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}
