// The SoC's own video chain as the stream tool runs it: the virtual HDMI
// source (its control file written for the run), the bridge, capture (packed
// 4:2:2 at the source size), processing (scaled to the encoder size, NV12)
// and the encoder channel, joined by hardware frame binds.
#pragma once

#include <string>

#include "mi.h"

namespace simstream {

struct HdmiSource {
    int width = 0;
    int height = 0;
    int fps = 30;
    std::string yuvFile;  // raw NV12 pictures instead of the test picture
    bool yuvYuyv = false;  // the file holds packed 4:2:2 (YUYV) instead
};

class HdmiChain {
public:
    // Writes the control file in the box root (BOX_ROOT, or a private one made
    // for the run) and brings the chain up to the encoder channel chn, which
    // must exist with the given size. MI_SUCCESS or the first failing step.
    MI_S32 Start(const HdmiSource &source, MI_U32 chn, int encWidth, int encHeight);
    // Unbinds and ends every stage, unplugs the source, removes a private box
    // root. Safe after a failed Start.
    void Stop();
    ~HdmiChain() { Stop(); }

private:
    std::string controlPath_;
    std::string privateRoot_;
    MI_U32 chn_ = 0;
    MI_U32 vencDev_ = 0;
    bool bound_ = false;
};

}  // namespace simstream
