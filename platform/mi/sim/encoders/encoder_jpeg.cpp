// JPEG through libturbojpeg: every picture is a baseline 4:2:0 JPEG of its own
// at the channel's quality factor.
#include <turbojpeg.h>

#include <atomic>

#include "sim/encoders/encoder.h"

namespace misim {

namespace {

class JpegEncoder : public Encoder {
public:
    explicit JpegEncoder(const EncoderConfig &cfg)
        : width_(static_cast<int>(cfg.width)), height_(static_cast<int>(cfg.height)),
          quality_(cfg.qfactor) {}

    // out_ was allocated by turbojpeg, so it has to go back through tjFree.
    ~JpegEncoder() override {
        if (out_)
            tjFree(out_);
        if (tj_)
            tjDestroy(tj_);
    }

    // Must succeed before Encode, which uses tj_ unchecked; NewJpegEncoder discards the object
    // when it fails.
    bool Open() {
        tj_ = tjInitCompress();
        return tj_ != nullptr;
    }

    bool TakesNv12() const override { return false; }
    void SetQuality(MI_U32 q) override { quality_.store(q); }

    bool Encode(const Yuv420View &view, bool, std::vector<EncodedUnit> *units,
                int64_t *index) override {
        // Cleared and counted before anything can fail, so a refused or failed picture still uses
        // up an index and leaves no units.
        units->clear();
        *index = next_++;
        if (view.nv12)
            return false;
        // Goes in as outCapacity_ and comes back as the length of the finished JPEG.
        unsigned long size = outCapacity_;
        // The buffer grows as turbojpeg needs and is kept for the next picture.
        if (tjCompressFromYUVPlanes(tj_, const_cast<const unsigned char **>(view.plane), width_,
                                    view.stride, height_, TJSAMP_420, &out_, &size,
                                    static_cast<int>(quality_.load()), TJFLAG_FASTDCT) != 0)
            return false;
        outCapacity_ = tjBufSize(width_, height_, TJSAMP_420);
        EncodedUnit u;
        u.data = out_;
        u.length = static_cast<MI_U32>(size);
        // The whole JPEG is one unit, so it also ends the picture's only part.
        u.slice = true;
        units->push_back(u);
        return true;
    }

private:
    const int width_;
    const int height_;
    // Atomic, so SetQuality may run while another thread is in Encode, which loads the value once
    // a picture.
    std::atomic<MI_U32> quality_;
    tjhandle tj_ = nullptr;
    unsigned char *out_ = nullptr;
    unsigned long outCapacity_ = 0;
    int64_t next_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> NewJpegEncoder(const EncoderConfig &cfg) {
    auto enc = std::make_unique<JpegEncoder>(cfg);
    if (!enc->Open())
        return nullptr;
    return enc;
}

}  // namespace misim
