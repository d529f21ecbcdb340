// Rtp::DataReceiver: the producer side, on the upstream sender threads.
#include <cstdio>

#include "kes_macros.h"
#include "rtp.h"
#include "rtp_entry.h"
#include "rtp_pool.h"

namespace {

// With PLAY_SEND the first 480 ms after the flow starts are not sent; the
// senders' first timestamp increments are then measured from the last frames
// seen in the window.
const uint64_t kStartWindowUs = 480000;
const uint16_t kSaveFirstFrame = 600;
const uint16_t kSaveLastFrame = 1200;

// True when the record falls inside the start window and is dropped.
bool InStartWindow(const stStreamData_t *record)
{
    stRtpGlobal_t &g = RtpGlobal();
    if (!g.settings.playSend || g.play.videoStarted)
        return false;
    if (RtpNowUs() - g.play.playRefUs < kStartWindowUs) {
        if (record->streamType == E_STREAM_VIDEO_CODEC &&
            (record->format == MI_STREAM_FORMAT_H264 || record->format == MI_STREAM_FORMAT_H265) &&
            record->packCount > 0 && record->packs[record->packCount - 1].endOfFrame)
            g.play.lastVideoPts = record->pts;
        else if (record->streamType == E_STREAM_AUDIO && record->format == kRtpFormatPcm)
            g.play.lastAudioPts = record->pts;
        return true;
    }
    printf("file(%s),func(%s),line[%d],dump head 480000,start play\n", __FILE__, "DataReceiver",
           __LINE__);
    g.play.videoStarted = true;
    return false;
}

void SaveFrames(const stRtpEntry_t &entry, uint32_t frameEnds)
{
    stRtpGlobal_t &g = RtpGlobal();
    for (uint32_t i = 0; i < frameEnds; ++i)
        g.savedFrames++;
    if (g.saveFile != nullptr && g.savedFrames >= kSaveFirstFrame &&
        g.savedFrames <= kSaveLastFrame)
        fwrite(entry.data.data(), 1, entry.data.size(), g.saveFile);
}

}  // namespace

void Rtp::DataReceiver(void *data, unsigned int size, void *user, unsigned char port)
{
    (void)user;
    const stStreamData_t *record = static_cast<const stStreamData_t *>(data);
    KES_ASSERT(record != nullptr && size == sizeof(stStreamData_t));
    if (InStartWindow(record))
        return;
    stRtpEntry_t entry;
    uint32_t frameEnds = 0;
    RtpBuildEntry(*record, &entry, &frameEnds);
    if (RtpGlobal().settings.saveVideo && port == 0 && record->streamType == E_STREAM_VIDEO_CODEC)
        SaveFrames(entry, frameEnds);
    RtpPoolEnqueue(port, std::move(entry));
}
