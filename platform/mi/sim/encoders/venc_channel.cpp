/*
 * Carries pictures from a channel's input to the streams an application fetches. Start attaches a
 * StageInput whose callback, Handle, checks, converts and encodes a picture and puts the result on
 * the output queue as streams; GetStream takes them from there and keeps the buffer in held_ until
 * it is given back. Encoding times feed the budget, and FollowBudget swaps the encoder when the
 * level moves. controlMutex_ covers starting, stopping and their settings, streamMutex_ the
 * counters and stream records; the encoder state has no lock, so Start and Stop touch it only
 * around a stopped input.
 */
#include "sim/encoders/venc_channel.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/core/error.h"
#include "sim/core/raw_enum.h"
#include "sim/core/soc.h"
#include "sim/encoders/venc_fault.h"

namespace misim {

namespace {

constexpr MI_S32 VencErr(MI_ErrNumber_e num) {
    return Err(MI_MODULE_ID_VENC, num);
}

// Pictures that may wait for the encoder, by input mode: a live input drops the
// oldest rather than fall behind.
constexpr size_t kFrameInputDepth = 2;
constexpr size_t kRingInputDepth = 1;
// Bounds how long a waiting GetStream can sleep before it looks at retired_ again.
constexpr int kPollSliceMs = 50;

MI_U32 StreamFormat(MI_VENC_ModType_e codec) {
    switch (codec) {
    case MI_VENC_MODTYPE_H264E:
        return MI_STREAM_FORMAT_H264;
    case MI_VENC_MODTYPE_H265E:
        return MI_STREAM_FORMAT_H265;
    case MI_VENC_MODTYPE_JPEGE:
        return MI_STREAM_FORMAT_JPEG;
    }
    return 0;
}

// The time left until deadline in milliseconds for poll, -1 for no limit.
int RemainingMs(std::chrono::steady_clock::time_point deadline, bool forever) {
    if (forever)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole milliseconds, rounded down: with 0.9 ms left the result is 0, which GetStream takes as
    // the end of the wait.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Key() reads chn_ while queue_ is being initialised, so chn_ has to stay declared before queue_
// in the class. The queue comes from the Soc, so it is emptied before this channel uses it.
VencChannel::VencChannel(MI_U32 chn, const EncoderConfig &cfg, bool byFrame)
    : chn_(chn), cfg_(cfg), byFrame_(byFrame), queue_(Soc::Get().Queue(Key())),
      qfactor_(cfg.qfactor) {
    queue_->Clear();
    queue_->SetDepth(kUserDepth, kQueueDepth);
}

// The input is stopped before the queue is cleared, so that a picture still in work does not leave
// a stream behind. Destroying opening_ and closing_ afterwards waits for their std::async tasks.
VencChannel::~VencChannel() {
    Stop();
    queue_->Clear();
}

PortKey VencChannel::KeyOf(MI_U32 chn) {
    PortKey key;
    key.mod = MI_MODULE_ID_VENC;
    key.dev = kVencDevice;
    key.chn = chn;
    key.port = 0;
    return key;
}

MI_S32 VencChannel::Start() {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (receiving_)
        return MI_SUCCESS;
    // The settings wanted now; an encoder kept from an earlier run is used again only if it was
    // opened with equal ones.
    EncoderConfig want = cfg_;
    want.sliceRows = sliceRows_;
    want.threads = CpuBudget();
    want.effort = budget_.Effort();
    opening_ = {};  // waits for an encoder still opening, and drops it
    if (!encoder_ || encoderCfg_ != want) {
        // The old encoder is released before the new one opens, so the two never exist together
        // here. If opening fails, encoder_ stays null and the next Start tries again.
        encoder_.reset();
        encoder_ = NewEncoder(want);
        if (!encoder_)
            return VencErr(MI_ERR_FAILED);
        encoderCfg_ = want;
        // Indexes count the pictures given to one encoder, so a new encoder starts at 0 with no
        // time stamps left from the old one.
        pending_.clear();
        nextIndex_ = 0;
    }
    // A receiver that joins now needs a picture it can decode on its own.
    forceKey_ = true;
    auto input = std::make_shared<StageInput>("mi_venc" + std::to_string(chn_),
                                              ringInput_ ? kRingInputDepth : kFrameInputDepth,
                                              [this](const BufferRef &buf, const BindRecord &) {
                                                  Handle(buf);
                                              });
    // The row exists before the first picture can reach the worker.
    statsRow_.reset(new StatsRow(StatsTable::kVenc, kVencDevice, chn_, 0));
    StatsPicture picture;
    picture.width = static_cast<MI_U16>(cfg_.width);
    picture.height = static_cast<MI_U16>(cfg_.height);
    picture.format = StreamFormat(cfg_.codec);
    statsRow_->SetPicture(picture);
    MI_S32 rc = Soc::Get().AttachSink(Key(), input);
    if (rc != MI_SUCCESS) {
        // The input stops before the row goes, because Handle counts into statsRow_ through
        // PublishPicture.
        input->Stop();
        statsRow_.reset();
        return rc;
    }
    input_ = input;
    receiving_ = true;
    return MI_SUCCESS;
}

// Takes Start apart from the source end: no new pictures, then no worker, then the statistics row
// the worker writes to. encoder_ is kept, so a restart with the same settings need not open
// another.
MI_S32 VencChannel::Stop() {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (!receiving_)
        return MI_SUCCESS;
    Soc::Get().DetachSink(Key());
    input_->Stop();
    input_.reset();
    statsRow_.reset();
    receiving_ = false;
    return MI_SUCCESS;
}

MI_S32 VencChannel::SetSliceSplit(MI_VENC_ModType_e codec, const MI_VENC_SliceSplit_t &split) {
    if (codec != cfg_.codec)
        return VencErr(MI_ERR_NOT_SUPPORT);
    if (split.bSplitEnable && split.u32SliceRowCount == 0)
        return VencErr(MI_ERR_ILLEGAL_PARAM);
    std::lock_guard<std::mutex> lock(controlMutex_);
    // 0 rows stands for no splitting. A running encoder is not touched; Start copies the value
    // into its configuration.
    sliceRows_ = split.bSplitEnable ? split.u32SliceRowCount : 0;
    return MI_SUCCESS;
}

MI_S32 VencChannel::SetInputSource(MI_VENC_InputSrc_e src) {
    // Read as a plain number because the caller may have stored a value outside the enumeration.
    // Both ring modes end up as the same input depth.
    const MI_S32 mode = RawEnum(src);
    if (mode != MI_VENC_INPUT_SRC_FRAME && mode != MI_VENC_INPUT_SRC_RING_ONE_FRAME &&
        mode != MI_VENC_INPUT_SRC_RING_HALF_FRAME)
        return VencErr(MI_ERR_ILLEGAL_PARAM);
    std::lock_guard<std::mutex> lock(controlMutex_);
    ringInput_ = mode != MI_VENC_INPUT_SRC_FRAME;
    return MI_SUCCESS;
}

MI_S32 VencChannel::GetJpegParam(MI_VENC_ParamJpeg_t *param) const {
    if (cfg_.codec != MI_VENC_MODTYPE_JPEGE)
        return VencErr(MI_ERR_NOT_SUPPORT);
    *param = MI_VENC_ParamJpeg_t{};
    param->u32Qfactor = qfactor_.load();
    return MI_SUCCESS;
}

MI_S32 VencChannel::SetJpegParam(const MI_VENC_ParamJpeg_t &param) {
    if (cfg_.codec != MI_VENC_MODTYPE_JPEGE)
        return VencErr(MI_ERR_NOT_SUPPORT);
    if (param.u32Qfactor < 1 || param.u32Qfactor > 100)
        return VencErr(MI_ERR_ILLEGAL_PARAM);
    // Atomic rather than under controlMutex_: the worker loads it before encoding a picture, so a
    // change applies without a restart.
    qfactor_.store(param.u32Qfactor);
    return MI_SUCCESS;
}

bool VencChannel::CheckFrame(const MI_SYS_BufInfo_t &info) const {
    return info.eBufType == MI_SYS_BUFDATA_FRAME && info.stFrameData.u16Width == cfg_.width &&
           info.stFrameData.u16Height == cfg_.height;
}

// Runs for each picture the input delivers. The picture ends either as rejected (held back by a
// fault, wrong size, failed conversion or failed encoding) or in the encoder, which may give out
// units now or only at a later call.
void VencChannel::Handle(const BufferRef &buf) {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        ++counters_.received;
    }
    const VencFault fault = CurrentVencFault();
    // The rate is an integer division, so 30000/1001 counts as 29, and fpsDen must not be 0. While
    // stalled, the gate is not asked and its credit stays as it was.
    const bool skip = fault.stalled || !gate_.Pass(cfg_.fpsNum / cfg_.fpsDen, fault.fps);
    Yuv420View view;
    bool ok = !skip && CheckFrame(buf->info) &&
              converter_.Convert(buf->info.stFrameData, encoder_->TakesNv12(), &view);
    int64_t index = -1;
    if (ok) {
        encoder_->SetQuality(qfactor_.load());
        ok = Encode(view, &index);
    }
    // forceKey_ is left set on this path, so a requested key frame passes on to the next picture.
    if (!ok) {
        std::lock_guard<std::mutex> lock(streamMutex_);
        ++counters_.rejected;
        return;
    }
    forceKey_ = false;
    pending_.emplace_back(nextIndex_++, buf->info.u64Pts);
    // The encoder took the picture but gave nothing out yet; its time stamp waits in pending_.
    if (units_.empty())
        return;
    // The units carry the time stamp of the picture they encode, which an
    // encoder that holds pictures back received earlier.
    MI_U64 pts = buf->info.u64Pts;
    // If pictures 0, 1 and 2 are pending and the encoder now returns index 0, only entry 0 is
    // popped and its time stamp used; 1 and 2 stay. With index -1 nothing is popped and the
    // current picture's time stamp stands.
    while (!pending_.empty() && pending_.front().first <= index) {
        pts = pending_.front().second;
        pending_.pop_front();
    }
    PublishPicture(units_, pts);
}

// The budget is followed first, outside the timed span, so a swap does not count as encoding time,
// and the forceKey_ it sets is seen by NextIsKey and by the encoder.
bool VencChannel::Encode(const Yuv420View &view, int64_t *index) {
    FollowBudget();
    const bool key = NextIsKey();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = encoder_->Encode(view, forceKey_, &units_, index);
    budget_.Record(std::chrono::steady_clock::now() - start, cfg_.fpsNum / cfg_.fpsDen);
    // Follows the GOP position: with a gop of 30 the key frame sets 1, 29 more pictures bring it
    // to 30, and the next one is due as a key frame.
    sinceKey_ = key ? 1 : sinceKey_ + 1;
    return ok;
}

// Works over several calls: one starts opening an encoder at the budget's level, later ones wait
// for a key frame position and swap it in. Only one opening runs at a time, and a level change
// meanwhile is picked up after it. Assigning closing_ waits for an earlier close that is still
// running.
void VencChannel::FollowBudget() {
    if (opening_.valid()) {
        // The new encoder takes over at a picture that is a key frame anyway.
        if (!NextIsKey())
            return;
        // A zero wait only asks. If the encoder is not ready at this key frame, the old one
        // encodes on and the swap waits for the next.
        if (opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        std::unique_ptr<Encoder> next = opening_.get();
        // An encoder that cannot be had at that level leaves the one in use.
        encoderCfg_.effort = openingEffort_;
        // The level is recorded even without an encoder; otherwise the comparison below would
        // start the same failing opening again at the next picture.
        if (!next)
            return;
        fprintf(stderr, "mi_venc%u: encoder effort %d for %ux%u@%u on this machine\n", chn_,
                openingEffort_, cfg_.width, cfg_.height, cfg_.fpsNum / cfg_.fpsDen);
        // The new encoder starts with a key frame and its parameter sets; pictures the
        // old one still held are gone with it. Closing the old one (its last pictures,
        // its threads) can take a frame period: it closes beside the worker.
        closing_ = std::async(std::launch::async,
                              [old = std::move(encoder_)]() mutable { old.reset(); });
        encoder_ = std::move(next);
        pending_.clear();
        nextIndex_ = 0;
        forceKey_ = true;
        return;
    }
    if (encoderCfg_.effort == budget_.Effort())
        return;
    // Copied from the running encoder's configuration, not cfg_, so slice rows and threads stay as
    // Start chose them.
    EncoderConfig want = encoderCfg_;
    want.effort = budget_.Effort();
    openingEffort_ = want.effort;
    // The task holds its own copy of the configuration and touches no member of the channel.
    opening_ = std::async(std::launch::async, [want] { return NewEncoder(want); });
}

void VencChannel::PublishPicture(const std::vector<EncodedUnit> &units, MI_U64 pts) {
    if (units.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        ++counters_.encoded;
    }
    MI_U32 bytes = 0;
    for (const EncodedUnit &u : units)
        bytes += u.length;
    statsRow_->Count(bytes);
    if (byFrame_) {
        PublishStream(units.data(), units.size(), true, pts);
        return;
    }
    // One stream for every slice; parameter sets and SEI travel with the slice
    // that follows them, anything after the last slice with that last slice.
    size_t start = 0;
    // Stays 0 if no unit is a slice; the loop below then sends everything as one stream that ends
    // the picture.
    size_t lastSlice = 0;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].slice)
            lastSlice = i;
    // For parameter set, slice, slice, SEI, lastSlice is 2: units 0 and 1 form the first stream,
    // units 2 and 3 the second, which ends the picture.
    for (size_t i = 0; i < units.size(); ++i) {
        if (i == lastSlice) {
            PublishStream(&units[start], units.size() - start, true, pts);
            return;
        }
        if (units[i].slice) {
            PublishStream(&units[start], i + 1 - start, false, pts);
            start = i + 1;
        }
    }
}

// Copies the units one after another into a single buffer, with a span for each, so the stream no
// longer depends on the encoder's memory. Without a buffer it returns before a sequence number is
// used.
void VencChannel::PublishStream(const EncodedUnit *first, size_t count, bool pictureEnd,
                                MI_U64 pts) {
    MI_U32 total = 0;
    for (size_t i = 0; i < count; ++i)
        total += first[i].length;
    std::shared_ptr<Buffer> out = Buffer::Raw(total);
    if (!out)
        return;
    MI_U32 offset = 0;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(out->Data() + offset, first[i].data, first[i].length);
        PackSpan span;
        span.offset = offset;
        span.length = first[i].length;
        span.dataType = first[i].type;
        // Only the last pack of a picture's last stream carries the mark; earlier slice streams
        // have none.
        span.frameEnd = pictureEnd && i + 1 == count;
        out->packs.push_back(span);
        offset += first[i].length;
    }
    out->info.eBufType = MI_SYS_BUFDATA_RAW;
    out->info.u64Pts = pts;
    out->info.stRawData.u32ContentSize = total;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // Numbers count streams, not pictures, so each slice stream has its own. The number and
        // the recent_ entry are set before publishing, so a reader that finds the stream can find
        // its size too.
        out->info.u32Seq = nextSeq_++;
        counters_.bytes += total;
        recent_.emplace_back(out->info.u32Seq, total);
        while (recent_.size() > kQueueDepth)
            recent_.pop_front();
    }
    Soc::Get().Publish(Key(), out);
}

void VencChannel::Query(MI_VENC_ChnStat_t *stat) const {
    *stat = MI_VENC_ChnStat_t{};
    std::shared_ptr<StageInput> input;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        // A copy of the pointer keeps the input alive for the lines below even if Stop resets
        // input_ meanwhile.
        input = input_;
    }
    if (input) {
        const StageInputStats s = input->Stats();
        const MI_U64 done = s.dropped + s.handled;
        // The counts are unsigned, so a done count above received gives 0 instead of wrapping to a
        // huge number.
        stat->u32LeftPics = s.received > done ? static_cast<MI_U32>(s.received - done) : 0;
    }
    BufferRef next;
    stat->u32LeftStreamFrames = static_cast<MI_U32>(queue_->Waiting());
    if (!queue_->Peek(&next))
        return;
    stat->u32CurPacks = static_cast<MI_U32>(next->packs.size());
    // Adds up the sizes from the next waiting stream on: with 5, 6 and 7 in recent_ and 6 next,
    // the bytes of 6 and 7 count.
    std::lock_guard<std::mutex> lock(streamMutex_);
    for (const auto &entry : recent_)
        if (entry.first >= next->info.u32Seq)
            stat->u32LeftStreamBytes += entry.second;
}

MI_S32 VencChannel::GetStream(MI_VENC_Stream_t *stream, MI_S32 timeoutMs) {
    const bool forever = timeoutMs < 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        {
            // Held from the peek through the take, so that two callers cannot both size their pack
            // array for the same stream.
            std::lock_guard<std::mutex> fetch(fetchMutex_);
            BufferRef next;
            if (queue_->Peek(&next)) {
                // u32PackCount is the capacity of pstPack on entry and the number of packs filled
                // on return. A stream that does not fit stays in the queue for a call with a
                // larger array.
                if (next->packs.size() > stream->u32PackCount)
                    return VencErr(MI_ERR_NOBUF);
                BufferRef buf;
                if (queue_->Take(&buf, 0)) {
                    for (size_t i = 0; i < buf->packs.size(); ++i) {
                        const PackSpan &span = buf->packs[i];
                        MI_VENC_Pack_t &pack = stream->pstPack[i];
                        pack = MI_VENC_Pack_t{};
                        // Points into the stream's buffer without copying; the reference put into
                        // held_ below keeps that memory valid until it is released.
                        pack.pu8Addr = const_cast<MI_U8 *>(buf->Data() + span.offset);
                        pack.u32Len = span.length;
                        pack.u64PTS = buf->info.u64Pts;
                        pack.bFrameEnd = span.frameEnd ? MI_TRUE : MI_FALSE;
                        pack.u32DataType = span.dataType;
                    }
                    stream->u32PackCount = static_cast<MI_U32>(buf->packs.size());
                    stream->u32Seq = buf->info.u32Seq;
                    std::lock_guard<std::mutex> lock(streamMutex_);
                    held_[buf->info.u32Seq] = buf;
                    return MI_SUCCESS;
                }
            }
        }
        const int wait = RemainingMs(deadline, forever);
        // Tested after the attempt to take, so a timeout of 0 still returns a stream that is
        // already waiting.
        if (wait == 0 || retired_.load() || !Soc::Get().Ready())
            return VencErr(MI_ERR_BUF_EMPTY);
        // In slices, so that a channel going away ends the wait.
        pollfd pfd{queue_->Fd(), POLLIN, 0};
        // A 120 ms wait becomes polls of at most 50, 50 and about 20 ms. The result is not needed,
        // as the loop looks at the queue again either way.
        poll(&pfd, 1, wait < 0 || wait > kPollSliceMs ? kPollSliceMs : wait);
    }
}

// Matched by sequence number alone. A number not held, such as one released twice, is refused
// before the queue is told, so each held stream gives back its place once.
MI_S32 VencChannel::ReleaseStream(const MI_VENC_Stream_t &stream) {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        if (held_.erase(stream.u32Seq) == 0)
            return VencErr(MI_ERR_ILLEGAL_PARAM);
    }
    queue_->Release();
    return MI_SUCCESS;
}

std::vector<BufferRef> VencChannel::TakeHeld() {
    std::vector<BufferRef> out;
    // Set before the lock is taken, so a waiting GetStream gives up at its next check. The
    // returned references keep the application's pack pointers valid.
    retired_.store(true);
    std::lock_guard<std::mutex> lock(streamMutex_);
    for (auto &entry : held_) {
        out.push_back(entry.second);
        queue_->Release();
    }
    held_.clear();
    return out;
}

VencCounters VencChannel::Counters() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return counters_;
}

}  // namespace misim
