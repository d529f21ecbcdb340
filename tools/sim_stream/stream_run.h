// One run of the simulated encoder: an encoder channel set up the way the
// encoder module sets it up, fed with pictures through the SoC's input buffers
// (the SoC's test picture, stamped with frame number and time, or a raw NV12
// file) or by the SoC's own chain from the virtual HDMI source, its streams written one after another
// to a file (Annex-B H.264/H.265, or concatenated JPEG pictures).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mi.h"

namespace simstream {

enum class RateControl { kCbr, kVbr };

struct StreamSettings {
    MI_VENC_ModType_e codec = MI_VENC_MODTYPE_H264E;
    int width = 320;
    int height = 240;
    int fps = 30;
    int frames = 60;
    RateControl rc = RateControl::kVbr;
    uint32_t bitRate = 2 * 1048576;  // bit/s: CBR target or VBR ceiling
    uint32_t gop = 60;
    uint32_t sliceRows = 0;  // 0: one slice a picture (by-frame output)
    uint32_t qfactor = 50;   // JPEG
    std::string input;  // raw NV12 pictures instead of the test picture (read in a loop)
    bool paced = true;  // pictures at the frame rate; otherwise as fast as encoded
    // The SoC's video chain from the virtual HDMI source instead of input
    // buffers (paced by the source); the source size defaults to the encoder's.
    bool hdmi = false;
    // With hdmi: input holds packed 4:2:2 (YUYV), as the HDMI bridge sends it,
    // instead of NV12.
    bool inputYuyv = false;
    int sourceWidth = 0;
    int sourceHeight = 0;
    MI_U32 chn = 0;
};

// One stream as MiVencGetStream gave it, and where its bytes went in the file.
struct StreamRecord {
    uint64_t offset = 0;
    uint32_t bytes = 0;
    uint64_t pts = 0;
    std::vector<uint32_t> types;  // NAL unit type of each pack
    bool key = false;             // holds an IDR picture (every JPEG picture)
    bool frameEnd = false;        // its last pack ends the picture
    bool packsOk = true;          // every pack had its start code (or JPEG markers) and the stream's time stamp
    // Fed runs: the encoder's milliseconds on this picture, from its hand-in or
    // the previous picture's last pack out, whichever came later, to its own last
    // pack out; -1 when not known (HDMI-chain runs, a stream that does not end a
    // picture).
    double encodeMs = -1;
};

struct StreamReport {
    int submitted = 0;
    int pictures = 0;  // streams with the end-of-frame flag
    uint64_t bytes = 0;
    double seconds = 0;  // from the first picture in to the last stream out
    std::vector<StreamRecord> streams;
};

// MI_SUCCESS, or the first MI error of the set-up (the media system is started
// and ended inside). out may be null (streams are counted, not written).
MI_S32 RunStream(const StreamSettings &settings, FILE *out, StreamReport *report);

// The channel attributes the encoder module builds for these settings.
MI_VENC_ChnAttr_t ChannelAttr(const StreamSettings &settings);

}  // namespace simstream
