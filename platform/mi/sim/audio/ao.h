// AO of the simulated SoC: frames sent to an output channel are taken and
// counted (there is no loudspeaker on this board).
#pragma once

#include "mi_types.h"

namespace misim {

struct AoCounters {
    MI_U64 frames = 0;
    MI_U64 bytes = 0;
};

AoCounters AoChannelCounters(MI_U32 dev, MI_U32 chn);

}  // namespace misim
