// The software encoders behind the VENC channels: one picture in, the NAL units
// (or the JPEG picture) of its encoding out, synchronously on the caller's thread
// (a channel's own worker).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mi.h"

namespace misim {

// The decoder's buffer, as a share of its size, when a stream starts (a plug, a
// new channel, an encoder taking over a running stream). A live stream's
// receivers show pictures as they come, with no second of pre-roll to fill that
// buffer: the first pictures get no more bits than the rate brings, where a
// buffer assumed full would let the first key pictures take several times that,
// encode that much slower and leave in bursts that late pictures queue behind.
constexpr float kStartBufferInit = 0.1f;

// What a channel's attributes ask of its encoder, in checked, plain units.

struct EncoderConfig {
    MI_VENC_ModType_e codec = MI_VENC_MODTYPE_H264E;
    MI_U32 width = 0;
    MI_U32 height = 0;
    MI_U32 fpsNum = 30;
    MI_U32 fpsDen = 1;
    MI_VENC_RcMode_e rcMode = MI_VENC_RC_MODE_H264VBR;
    MI_U32 gop = 60;      // pictures from one key frame to the next
    MI_U32 bitRate = 0;   // bit/s: the target (CBR, ABR) or the ceiling (VBR)
    MI_U32 maxQp = 51;    // VBR only
    MI_U32 minQp = 0;     // VBR only
    MI_U32 qfactor = 50;  // JPEG quality, 1 to 100
    MI_U32 sliceRows = 0; // macroblock/CTU rows a slice; 0: one slice a picture
    int threads = 1;      // worker threads the encoder may use
    int effort = 0;       // 0 the full setting; above it cheaper ones (venc_budget.h)

    bool operator==(const EncoderConfig &o) const;
    bool operator!=(const EncoderConfig &o) const { return !(*this == o); }
};

// A 4:2:0 picture as the encoders take it: luma, then either one interleaved
// CbCr plane (NV12) or separate Cb and Cr planes (I420).
struct Yuv420View {
    const MI_U8 *plane[3] = {};
    int stride[3] = {};
    bool nv12 = false;
};

// One NAL unit (start code included) or one JPEG picture, inside memory the
// encoder owns until its next Encode call.
struct EncodedUnit {
    const MI_U8 *data = nullptr;
    MI_U32 length = 0;
    MI_U32 type = 0;  // NAL unit type; 0 for JPEG
    bool slice = false; // a coded slice (the end of a part of the picture)
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // Encodes one picture of the configured size; a key frame when asked (and
    // whenever the GOP says). Parameter sets precede every key frame. False when
    // the encoder failed. The units belong to the picture *index counts (from 0,
    // in the order given since the encoder opened); they may be empty, or be
    // those of an earlier picture when the encoder holds one back.
    virtual bool Encode(const Yuv420View &pic, bool forceKey, std::vector<EncodedUnit> *units,
                        int64_t *index) = 0;
    // Whether Encode takes NV12 as it is (otherwise it wants I420).
    virtual bool TakesNv12() const = 0;
    // JPEG only: the quality of the following pictures.
    virtual void SetQuality(MI_U32) {}
};

// The SoC's encoders write a 4-byte start code (00 00 00 01) before every NAL
// unit; x264 and x265 write 3-byte ones inside a picture. Rewrites units, each
// beginning with a start code of either length, to 4-byte start codes: the bytes
// go into store (valid until its next use), the units point there.
void WithLongStartCodes(std::vector<EncodedUnit> *units, std::vector<MI_U8> *store);

// Null when the encoder library refuses the configuration.
std::unique_ptr<Encoder> NewX264Encoder(const EncoderConfig &cfg);
std::unique_ptr<Encoder> NewX265Encoder(const EncoderConfig &cfg);
std::unique_ptr<Encoder> NewJpegEncoder(const EncoderConfig &cfg);
std::unique_ptr<Encoder> NewEncoder(const EncoderConfig &cfg);

// CPUs this process may run on (its affinity mask), at least 1.
int CpuBudget();

}  // namespace misim
