// One VENC channel of the simulated SoC. Pictures reach it through its input
// (a bind from a processing port, or input buffers the application submits) and
// are encoded on the channel's own worker thread; each encoded picture (or, when
// the channel does not output by frame, each slice) becomes one stream of packs
// in the channel's output queue, where MiVencGetStream finds it.
#pragma once

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/encoders/encoder.h"
#include "sim/core/port_key.h"
#include "sim/core/port_queue.h"
#include "sim/core/stage_input.h"
#include "sim/front/stats.h"
#include "sim/encoders/venc_budget.h"
#include "sim/encoders/venc_fault.h"
#include "sim/encoders/yuv420.h"

namespace misim {

struct VencCounters {
    MI_U64 received = 0;  // pictures that reached the encoder
    MI_U64 encoded = 0;   // pictures encoded
    MI_U64 rejected = 0;  // pictures of a wrong size or format, or dropped by a fault
    MI_U64 bytes = 0;     // stream bytes produced
};

constexpr MI_U32 kVencDevice = 0;

class VencChannel {
public:
    // Streams that may wait in the output queue, and that plus the ones the
    // application holds.
    static constexpr MI_U32 kUserDepth = 16;
    static constexpr MI_U32 kQueueDepth = 20;

    VencChannel(MI_U32 chn, const EncoderConfig &cfg, bool byFrame);
    ~VencChannel();
    VencChannel(const VencChannel &) = delete;
    VencChannel &operator=(const VencChannel &) = delete;

    const EncoderConfig &Config() const { return cfg_; }
    // Input and output address of channel chn (the device that holds every
    // encoder channel, port 0).
    static PortKey KeyOf(MI_U32 chn);
    PortKey Key() const { return KeyOf(chn_); }

    // Starting a receiving channel and stopping a stopped one succeed.
    MI_S32 Start();
    MI_S32 Stop();

    // Kept for the next start.
    MI_S32 SetSliceSplit(MI_VENC_ModType_e codec, const MI_VENC_SliceSplit_t &split);
    // Kept for the next start. Every mode hands the encoder whole pictures; in
    // frame mode a picture may wait behind the one in work, in the ring modes
    // the next picture takes the ring's place and a picture the encoder has not
    // begun is gone.
    MI_S32 SetInputSource(MI_VENC_InputSrc_e src);
    MI_S32 GetJpegParam(MI_VENC_ParamJpeg_t *param) const;
    MI_S32 SetJpegParam(const MI_VENC_ParamJpeg_t &param);

    int Fd() const { return queue_->Fd(); }
    void Query(MI_VENC_ChnStat_t *stat) const;
    MI_S32 GetStream(MI_VENC_Stream_t *stream, MI_S32 timeoutMs);
    MI_S32 ReleaseStream(const MI_VENC_Stream_t &stream);
    // The channel goes: waiting fetches end, and the streams the application
    // still holds are handed over (they outlive the channel).
    std::vector<BufferRef> TakeHeld();

    VencCounters Counters() const;

private:
    void Handle(const BufferRef &buf);
    // Times one Encode against the frame period, with the encoder of the effort
    // level the budget asks for once it is open.
    bool Encode(const Yuv420View &view, int64_t *index);
    // Opening an encoder (its thread pool, its buffers) can take a frame period
    // and more on a busy machine: one at the budget's level is opened beside the one in use,
    // which keeps encoding until the new one is ready and the next picture is a
    // key frame of the GOP (the new encoder's first), so a change costs no extra
    // key frame.
    void FollowBudget();
    // Whether the next picture is a key frame: asked for, or due by the GOP.
    bool NextIsKey() const { return forceKey_ || sinceKey_ >= cfg_.gop; }
    void PublishPicture(const std::vector<EncodedUnit> &units, MI_U64 pts);
    void PublishStream(const EncodedUnit *first, size_t count, bool pictureEnd, MI_U64 pts);
    bool CheckFrame(const MI_SYS_BufInfo_t &info) const;

    const MI_U32 chn_;
    const EncoderConfig cfg_;
    const bool byFrame_;
    const std::shared_ptr<PortQueue> queue_;

    mutable std::mutex controlMutex_;  // Start, Stop and the settings they use
    bool receiving_ = false;
    MI_U32 sliceRows_ = 0;
    bool ringInput_ = false;
    std::shared_ptr<StageInput> input_;

    std::atomic<MI_U32> qfactor_;
    std::atomic<bool> retired_{false};

    // The worker's own: touched only while it runs, or while it is stopped.
    std::unique_ptr<Encoder> encoder_;
    EncoderConfig encoderCfg_;                        // of encoder_
    std::future<std::unique_ptr<Encoder>> opening_;  // at another effort level
    std::future<void> closing_;                      // the encoder opening_'s replaced
    int openingEffort_ = 0;
    Yuv420Converter converter_;
    std::vector<EncodedUnit> units_;
    bool forceKey_ = true;
    MI_U32 sinceKey_ = 0;  // pictures encoded since the last key frame, it included
    int64_t nextIndex_ = 0;                          // of the next picture given to the encoder
    std::deque<std::pair<int64_t, MI_U64>> pending_; // index and time stamp of pictures not out yet
    RateGate gate_;
    EncodeBudget budget_;
    std::unique_ptr<StatsRow> statsRow_;  // while receiving

    mutable std::mutex streamMutex_;  // everything below
    MI_U32 nextSeq_ = 0;
    std::deque<std::pair<MI_U32, MI_U32>> recent_;  // seq and bytes of recent streams
    std::map<MI_U32, BufferRef> held_;
    VencCounters counters_;
    std::mutex fetchMutex_;  // one MiVencGetStream at a time takes from the queue
};

}  // namespace misim

namespace misim {

// The counters of every existing channel by channel number (for the
// statistics tables).
std::map<MI_U32, VencCounters> VencChannelCounters();

}  // namespace misim
