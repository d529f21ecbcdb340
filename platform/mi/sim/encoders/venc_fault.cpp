/*
 * Reads the encoder faults from the HDMI source's state and thins pictures to a lower rate with a
 * running credit.
 */
#include "sim/encoders/venc_fault.h"

#include "sim/front/hdmi_source.h"

namespace misim {

VencFault CurrentVencFault() {
    const HdmiSourceState source = HdmiSourceNow();
    VencFault fault;
    fault.stalled = source.faultEncoderStalled;
    fault.fps = source.faultEncoderFps;
    return fault;
}

bool RateGate::Pass(MI_U32 inFps, MI_U32 outFps) {
    if (outFps == 0 || inFps == 0 || outFps >= inFps) {
        lastOut_ = 0;
        return true;
    }
    if (outFps != lastOut_) {
        lastOut_ = outFps;
        credit_ = inFps;  // a new rate starts with a picture
    }
    // From 30 to 10: credit 30 becomes 40 and passes, leaving 10; 20 and 30 are dropped, 40 passes
    // again.
    credit_ += outFps;
    if (credit_ < inFps + outFps)
        return false;
    credit_ -= inFps;
    return true;
}

}  // namespace misim
