// The video stages of the recording media library: sensor pads, video input,
// processing and encoder channels. Their calls are recorded among the others
// (mi_recorder.h) with their arguments as text; what a pad reports and which
// operations fail are set by the test.
#pragma once

#include "mi.h"

#include <string>
#include <vector>

namespace mirec {

// What every sensor pad answers.
struct SensorPad {
    MI_SNR_PadInfo_t padInfo;
    MI_SNR_PlaneInfo_t planeInfo;
    std::vector<MI_SNR_Res_t> resolutions;
};
void SetSensorPad(const SensorPad &pad);
// A YUV bridge (Bayer id 12) on four MIPI lanes delivering w x h packed 4:2:2,
// offering count resolutions.
SensorPad YuvBridge(MI_U16 width, MI_U16 height, unsigned int count);

// What the HDMI bridge driver answers to MiSnrDriverCommand on every pad: the lock
// state (command 0), the signal and audio description (1) and the HDCP status (3).
// Command 2 takes its 4-byte value. A size other than the command's is refused.
struct BridgeAnswers {
    MI_U32 lock;
    MI_SNR_BridgeSignal_t signal;
    MI_U8 hdcp;
};
void SetBridge(const BridgeAnswers &bridge);

// Every later call of the named operation (its name as recorded) fails with err,
// writing nothing; err 0 lets it succeed again.
void FailCall(const std::string &op, MI_S32 err);
// The device id that MiVencGetDeviceId answers.
void SetVencDeviceId(MI_U32 devId);

// Back to a pad and a bridge that report nothing, no failures and encoder device 0.
void ResetVideo();

}  // namespace mirec
