// H.265 through libx265 with the ultrafast/zero-latency tuning: no B-frames, no
// look-ahead, SAO on I pictures only, one frame thread (a picture in gives its
// NAL units out at once; with slices x265 holds one picture back), wavefront
// rows spread over the CPUs the process may use, a fixed closed GOP whose IDR
// pictures repeat VPS, SPS and PPS.
#include <x265.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "sim/encoders/encoder.h"
#include "sim/encoders/venc_budget.h"

namespace misim {

namespace {

// libx265 keeps tables for the whole process until x265_cleanup, among them a
// motion-cost table for every QP its rate control has met: each new source size
// brings QPs and tables, and a box whose source changes for months would collect
// them. x265_cleanup may run only while no encoder is open, so the last one to
// close calls it.
std::mutex g_libraryMutex;
int g_openEncoders = 0;  // under g_libraryMutex

x265_encoder *OpenCounted(x265_param *p) {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    x265_encoder *enc = x265_encoder_open(p);
    if (enc)
        ++g_openEncoders;
    return enc;
}

void CloseCounted(x265_encoder *enc) {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    x265_encoder_close(enc);
    if (--g_openEncoders == 0)
        x265_cleanup();
}

// libx265 3.5 makes the loop filter's SAO state at every encoder open, SAO on or
// off, and frees it at the close only when the picture each frame encoder did
// last was SAO-filtered: with SAO off, about 160 KB (1080p) stays behind each
// encoder, and a box whose source size changes for months would collect it. So
// SAO runs on I pictures only (x265's light selective tune: the P pictures,
// nearly all the work, stay unfiltered, as before) and a closing encoder is
// given one flat I picture per frame encoder, whose output nobody reads.
void KeepSaoOnIPicturesOnly(x265_param *p) {
    p->bEnableSAO = 1;
    p->selectiveSAO = 1;
}

void EncodeClosingPictures(x265_encoder *enc, const x265_param &param) {
    const size_t luma = static_cast<size_t>(param.sourceWidth) * param.sourceHeight;
    std::vector<MI_U8> flat(luma + luma / 2, 128);
    x265_picture pic;
    x265_picture_init(const_cast<x265_param *>(&param), &pic);
    pic.planes[0] = flat.data();
    pic.planes[1] = flat.data() + luma;
    pic.planes[2] = flat.data() + luma + luma / 4;
    pic.stride[0] = param.sourceWidth;
    pic.stride[1] = pic.stride[2] = param.sourceWidth / 2;
    pic.sliceType = X265_TYPE_I;
    x265_nal *nals = nullptr;
    uint32_t count = 0;
    for (int i = 0; i < param.frameNumThreads; ++i)
        if (x265_encoder_encode(enc, &nals, &count, &pic, nullptr) < 0)
            return;
    while (x265_encoder_encode(enc, &nals, &count, nullptr, nullptr) > 0) {
    }
}

class X265Encoder : public Encoder {
public:
    ~X265Encoder() override {
        if (pic_)
            x265_picture_free(pic_);
        if (enc_) {
            EncodeClosingPictures(enc_, *param_);
            CloseCounted(enc_);
        }
        if (param_)
            x265_param_free(param_);
    }

    bool Open(const EncoderConfig &cfg) {
        param_ = x265_param_alloc();
        if (!param_ || x265_param_default_preset(param_, "ultrafast", "zerolatency") < 0)
            return false;
        x265_param *p = param_;
        p->logLevel = X265_LOG_ERROR;
        p->sourceWidth = static_cast<int>(cfg.width);
        p->sourceHeight = static_cast<int>(cfg.height);
        p->internalCsp = X265_CSP_I420;
        p->fpsNum = cfg.fpsNum;
        p->fpsDenom = cfg.fpsDen;
        p->keyframeMax = static_cast<int>(cfg.gop);
        p->keyframeMin = static_cast<int>(cfg.gop);
        p->scenecutThreshold = 0;
        p->bOpenGOP = 0;
        p->bframes = 0;
        p->lookaheadDepth = 0;
        p->bRepeatHeaders = 1;
        p->bAnnexB = 1;
        p->bEmitInfoSEI = 0;
        p->frameNumThreads = 1;
        pools_ = std::to_string(cfg.threads);
        p->numaPools = pools_.c_str();
        if (cfg.sliceRows > 0) {
            const MI_U32 ctuRows = (cfg.height + p->maxCUSize - 1) / p->maxCUSize;
            p->maxSlices = std::max<MI_U32>(1, (ctuRows + cfg.sliceRows - 1) / cfg.sliceRows);
        }
        ApplyX265Effort(cfg.effort, p);
        KeepSaoOnIPicturesOnly(p);
        SetRateControl(cfg, p);
        enc_ = OpenCounted(p);
        if (!enc_)
            return false;
        pic_ = x265_picture_alloc();
        if (!pic_)
            return false;
        x265_picture_init(p, pic_);
        return true;
    }

    bool TakesNv12() const override { return false; }

    bool Encode(const Yuv420View &view, bool forceKey, std::vector<EncodedUnit> *units,
                int64_t *index) override {
        units->clear();
        if (view.nv12)
            return false;
        for (int i = 0; i < 3; ++i) {
            pic_->planes[i] = const_cast<MI_U8 *>(view.plane[i]);
            pic_->stride[i] = view.stride[i];
        }
        pic_->sliceType = forceKey ? X265_TYPE_IDR : X265_TYPE_AUTO;
        pic_->pts = next_++;
        x265_nal *nals = nullptr;
        uint32_t count = 0;
        x265_picture out;
        x265_picture_init(param_, &out);
        if (x265_encoder_encode(enc_, &nals, &count, pic_, &out) < 0)
            return false;
        *index = out.pts;
        for (uint32_t i = 0; i < count; ++i) {
            EncodedUnit u;
            u.data = nals[i].payload;
            u.length = nals[i].sizeBytes;
            u.type = nals[i].type;
            u.slice = u.type <= 21;  // the VCL NAL unit types
            units->push_back(u);
        }
        WithLongStartCodes(units, &startCoded_);
        return true;
    }

private:
    static void SetRateControl(const EncoderConfig &cfg, x265_param *p) {
        const int kbps = static_cast<int>(std::max<MI_U32>(cfg.bitRate / 1000, 1));
        p->rc.rateControlMode = X265_RC_ABR;
        p->rc.bitrate = kbps;
        p->rc.vbvBufferInit = kStartBufferInit;
        switch (cfg.rcMode) {
        case MI_VENC_RC_MODE_H265CBR:
            p->rc.vbvMaxBitrate = kbps;
            p->rc.vbvBufferSize = kbps;
            break;
        case MI_VENC_RC_MODE_H265VBR:
            p->rc.vbvMaxBitrate = kbps;
            p->rc.vbvBufferSize = kbps;
            p->rc.qpMin = static_cast<int>(cfg.minQp);
            p->rc.qpMax = static_cast<int>(cfg.maxQp);
            break;
        default:  // ABR: the average only
            break;
        }
    }

    x265_param *param_ = nullptr;
    x265_encoder *enc_ = nullptr;
    x265_picture *pic_ = nullptr;
    std::string pools_;
    int64_t next_ = 0;
    std::vector<MI_U8> startCoded_;  // the units of the last picture, as the SoC writes them
};

}  // namespace

std::unique_ptr<Encoder> NewX265Encoder(const EncoderConfig &cfg) {
    auto enc = std::make_unique<X265Encoder>();
    if (!enc->Open(cfg))
        return nullptr;
    return enc;
}

}  // namespace misim
