/*
 * Sends one pooled entry per call: Rtp::DequeueBufPool fills the thread's static buffer, the
 * packetizer cuts it up, and each packet passes through the RtpUnicastSink to the RtpServerSink,
 * with a copy kept for the standard sessions. Timestamp state is read from RtpGlobal().play before
 * packetizing and stored back after both flushes. rtp_init_net_power must run before either
 * monitor, and rtp_det_net_power after both have ended, because both use sendLock.
 */
#include "rtp_senders.h"

#include <poll.h>
#include <pthread.h>

#include <cstdio>

#include "kes_macros.h"
#include "net_wait.h"
#include "rtp.h"
#include "rtp_audio_block.h"
#include "rtp_frame_tag.h"
#include "rtp_param_sets.h"
#include "rtp_server_sink.h"
#include "rtp_unicast_sink.h"
#include "rtsp_std_sessions.h"
#include "rtp_video_frame.h"

namespace {

// An entry longer than its buffer is cut to it (DequeueBufPool says so).
const uint32_t kVideoBufferSize = 840000;
const uint32_t kAudioBufferSize = 9000;

pthread_mutex_t sendLock;
// Each used by its own sender thread only.
uint8_t videoBuffer[kVideoBufferSize];
uint8_t audioBuffer[kAudioBufferSize];

}  // namespace

int rtp_init_net_power(void)
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    PTHREAD_CHECK(pthread_mutex_init(&sendLock, nullptr));
    return 0;
}

int rtp_det_net_power(void)
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    PTHREAD_CHECK(pthread_mutex_destroy(&sendLock));
    return 0;
}

void *RtpSendVideoMonitor(ST_TEM_BUFFER stBuf)
{
    stRtpRefInfo_t *reader = static_cast<stRtpRefInfo_t *>(stBuf.pTemBuffer);
    stRtpInfo_t *info = reader->info;
    if (info == nullptr || info->videoServer == nullptr)
        return nullptr;
    // The wait comes before the dequeue, so a wait that fails leaves the entry in the pool.
    if (NetWaitFd(info->videoServer->JrtpGetRtpSocket(), POLLOUT, -1) != 1)
        return nullptr;
    bool frameEnd = false;
    uint64_t pts = 0;
    uint32_t len = Rtp::DequeueBufPool(info->uintVideoInPortId, videoBuffer, kVideoBufferSize,
                                       &frameEnd, 0, &pts, reader);
    if (len <= kShortestFrame)
        return nullptr;
    stRtpPlayState_t &play = RtpGlobal().play;
    // This must read the frame before packetizing, because the packetizer writes fragment headers
    // into videoBuffer.
    const bool key = RtpNoteParamSets(info->uintVideoType, videoBuffer, len);
    RtpServerSink broadcast(info->videoServer, &sendLock);
    RtpUnicastSink sink(&broadcast, kStdVideo);
    uint64_t last = play.lastVideoPts;
    rtp_send_video_frame(&sink, videoBuffer, len, frameEnd, pts, &last,
                         rtp_video_payload_type(info->uintVideoType));
    // The broadcast's packets go first, then the kept copy to the sessions; a copy not flushed
    // here would be dropped by the sink's destructor.
    broadcast.Flush();
    sink.Flush(key, pts);
    play.lastVideoPts = last;
    // From here on InStartWindow lets records through, whatever is left of the 480 ms.
    play.videoStarted = true;
    return nullptr;
}

void *RtpSendAudioMonitor(ST_TEM_BUFFER stBuf)
{
    stRtpRefInfo_t *reader = static_cast<stRtpRefInfo_t *>(stBuf.pTemBuffer);
    stRtpInfo_t *info = reader->info;
    if (info == nullptr || !info->intHasPcmData || info->audioServer == nullptr)
        return nullptr;
    bool frameEnd = false;
    uint64_t pts = 0;
    uint32_t len = Rtp::DequeueBufPool(info->uintAuidioInPortId, audioBuffer, kAudioBufferSize,
                                       &frameEnd, 0, &pts, reader);
    if (len == 0)
        return nullptr;
    stRtpPlayState_t &play = RtpGlobal().play;
    RtpServerSink broadcast(info->audioServer, &sendLock);
    RtpUnicastSink sink(&broadcast, kStdAudio);
    // Locals stand in for the atomics, since the packetizer takes plain pointers; carry hands the
    // fraction of a clock tick from one block to the next.
    uint64_t last = play.lastAudioPts;
    uint32_t carry = play.audioTickCarry;
    bool started = play.audioStarted;
    rtp_send_audio_block(&sink, audioBuffer, len, pts, &last, &carry, info->uintAudioSampleRate,
                         &started);
    broadcast.Flush();
    // A player may start at any sound block, so key is true.
    sink.Flush(true, pts);
    play.lastAudioPts = last;
    play.audioTickCarry = carry;
    play.audioStarted = started;
    return nullptr;
}
