#include "sim/encoders/venc_budget.h"

#include <algorithm>
#include <cstdint>
// x264.h needs the fixed-width integer types declared first.
#include <x264.h>
#include <x265.h>

namespace misim {

namespace {

// A window is one second of pictures. Over 85% of the frame period on average is
// too tight (a busier second drops pictures); under 40% for five windows in a row
// leaves room for the dearer setting. A step up that is tight again within those
// five windows did not fit: the next try waits twice as long (up to two minutes),
// so that a machine whose load sits between two levels does not swap encoders
// every few seconds (each swap loses the pictures the old one held).
constexpr double kTightShare = 0.85;
constexpr double kRoomyShare = 0.40;
constexpr int kRoomyWindowsToStepUp = 5;
constexpr int kMostRoomyWindowsToStepUp = 120;

}  // namespace

EncodeBudget::EncodeBudget() : roomyNeeded_(kRoomyWindowsToStepUp) {}

bool EncodeBudget::Record(std::chrono::steady_clock::duration took, MI_U32 fps) {
    if (fps == 0)
        return false;
    spent_ += took;
    if (++pictures_ < static_cast<int>(fps))
        return false;
    const double share = std::chrono::duration<double>(spent_).count() * fps / pictures_;
    pictures_ = 0;
    spent_ = {};
    const bool risen = sinceStepUp_ >= 0;
    if (risen)
        ++sinceStepUp_;
    if (share > kTightShare) {
        roomyWindows_ = 0;
        if (risen && sinceStepUp_ <= kRoomyWindowsToStepUp)
            roomyNeeded_ = std::min(roomyNeeded_ * 2, kMostRoomyWindowsToStepUp);
        sinceStepUp_ = -1;
        if (effort_ == kLowestEffort)
            return false;
        ++effort_;
        return true;
    }
    if (risen && sinceStepUp_ > kRoomyWindowsToStepUp) {
        roomyNeeded_ = kRoomyWindowsToStepUp;  // the step up held
        sinceStepUp_ = -1;
    }
    roomyWindows_ = share < kRoomyShare ? roomyWindows_ + 1 : 0;
    if (roomyWindows_ >= roomyNeeded_ && effort_ > 0) {
        --effort_;
        roomyWindows_ = 0;
        sinceStepUp_ = 0;
        return true;
    }
    return false;
}

void ApplyX265Effort(int effort, x265_param *p) {
    if (effort < 1)
        return;
    // One coding-unit size, no deblocking, the least motion and mode search (SAO
    // stays as the encoder sets it: on I pictures only, encoder_x265.cpp).
    p->minCUSize = p->maxCUSize;
    p->bEnableLoopFilter = 0;
    p->subpelRefine = 0;
    p->searchMethod = X265_DIA_SEARCH;
    p->searchRange = 16;
    p->maxNumReferences = 1;
    p->bEnableEarlySkip = 1;
    p->bEnableFastIntra = 1;
    p->rc.aqMode = X265_AQ_NONE;
    if (effort < 2)
        return;
    // Mode decision without rate-distortion refinement.
    p->rdLevel = 1;
    p->bEnableRectInter = 0;
    p->bEnableAMP = 0;
    p->limitTU = 0;
    p->maxTUSize = 32;
    p->tuQTMaxInterDepth = 1;
    p->tuQTMaxIntraDepth = 1;
    if (effort < 3)
        return;
    // A second picture in work while the first finishes: on a busy machine the
    // rows of one picture wait for each other's threads, two pictures keep them
    // fed. A picture comes out up to two Encode calls later.
    p->frameNumThreads = 2;
}

void ApplyX264Effort(int effort, x264_param_t *p) {
    if (effort < 1)
        return;
    p->b_deblocking_filter = 0;
    p->i_frame_reference = 1;
    p->analyse.i_subpel_refine = 0;
    p->analyse.i_me_method = X264_ME_DIA;
    if (effort < 2)
        return;
    p->analyse.inter = 0;
    p->analyse.intra = 0;
    p->analyse.b_transform_8x8 = 0;
    if (effort < 3)
        return;
    // Two pictures in work at once (frame threads, not slices), each out one
    // Encode call later.
    p->i_threads = 2;
    p->b_sliced_threads = 0;
}

}  // namespace misim
