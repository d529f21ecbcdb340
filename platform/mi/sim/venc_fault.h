// Encoder faults switched on from outside (the virtual HDMI source's control
// file), for the supervisor's recovery tests.
#pragma once

namespace misim {

enum class VencFault {
    kNone,
    kStalled,    // pictures arrive, no stream leaves
    kWrongRate,  // every other picture is dropped: half the configured rate
};

// The fault in force now; cheap enough to ask once a picture.
VencFault CurrentVencFault();

}  // namespace misim
