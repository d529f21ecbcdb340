// The encoder's real-time budget. The SoC's encoder is hardware: it keeps the
// source's rate whatever the CPUs do. The simulated one encodes in software, on a
// machine that may be busy with other work, so it watches the time each picture
// takes against the time a picture may take (the frame period) and steps down to a
// cheaper encoder setting while it cannot keep up, and back up once it has room
// again. What a cheaper setting still cannot encode in time is dropped at the
// channel's input and never counted as encoded: the statistics tell the rate
// that was delivered.
#pragma once

#include <chrono>

#include "mi_types.h"

struct x264_param_t;
struct x265_param;

namespace misim {

// Effort levels of the encoder settings: 0 the full setting, each level above it
// cheaper; the highest is kLowestEffort.
constexpr int kLowestEffort = 3;

class EncodeBudget {
public:
    EncodeBudget();
    // A picture took `took` to encode at a frame rate of fps; whether the effort
    // level changed with it.
    bool Record(std::chrono::steady_clock::duration took, MI_U32 fps);
    int Effort() const { return effort_; }

private:
    int effort_ = 0;
    int pictures_ = 0;                       // in the current window
    std::chrono::steady_clock::duration spent_{};
    int roomyWindows_ = 0;                   // in a row with time to spare
    int roomyNeeded_;                        // before the next step up
    int sinceStepUp_ = -1;                   // windows since the last step up; -1 none
};

// The settings of an effort level over the codec's own fastest preset.
void ApplyX265Effort(int effort, struct x265_param *p);
void ApplyX264Effort(int effort, struct x264_param_t *p);

}  // namespace misim
