// Encoder faults switched on from outside (the virtual HDMI source's control
// file), for the supervisor's recovery tests.
#pragma once

#include "mi_types.h"

namespace misim {

struct VencFault {
    bool stalled = false;  // pictures arrive, no stream leaves
    MI_U32 fps = 0;        // 0: the configured rate; else streams leave at this rate
};

// The faults in force now; cheap enough to ask once a picture.
VencFault CurrentVencFault();

// Drops pictures so that of a source at inFps about outFps pass, spread evenly,
// the first one included; outFps 0 or not below inFps passes all.
class RateGate {
public:
    bool Pass(MI_U32 inFps, MI_U32 outFps);

private:
    MI_U64 credit_ = 0;
    MI_U32 lastOut_ = 0;
};

}  // namespace misim
