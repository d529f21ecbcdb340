// One of the simulated SoC's encoders on its own, fed test pictures the way a
// channel's worker feeds it (an NV12 picture, converted where the encoder
// wants I420).
#pragma once

#include <memory>
#include <vector>

#include "sim/core/buffer.h"
#include "sim/encoders/encoder.h"
#include "sim/encoders/yuv420.h"
#include "sim/front/test_pattern.h"

namespace ventest {

class PatternEncoder {
public:
    explicit PatternEncoder(const misim::EncoderConfig &cfg)
        : enc_(misim::NewEncoder(cfg)),
          frame_(misim::Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                                      static_cast<MI_U16>(cfg.width),
                                      static_cast<MI_U16>(cfg.height))) {}

    bool Ok() const { return enc_ && frame_; }

    // Encodes test picture `number` (stamped number frame periods of 30 fps in);
    // the units are the encoder's until the next call. False on any failure.
    bool Encode(MI_U32 number, bool key, std::vector<misim::EncodedUnit> *units) {
        misim::TestPatternStamp stamp;
        stamp.frame = number;
        stamp.pts = static_cast<MI_U64>(number) * 33333;
        misim::Yuv420View view;
        int64_t index = -1;
        return misim::DrawTestPattern(stamp, frame_->info.stFrameData) &&
               converter_.Convert(frame_->info.stFrameData, enc_->TakesNv12(), &view) &&
               enc_->Encode(view, key, units, &index);
    }

private:
    std::unique_ptr<misim::Encoder> enc_;
    std::shared_ptr<misim::Buffer> frame_;
    misim::Yuv420Converter converter_;
};

}  // namespace ventest
