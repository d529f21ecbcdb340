// H.264 through libx264, tuned like a hardware encoder: no B-frames, no
// look-ahead, one picture in gives its NAL units out at once, a fixed GOP with
// IDR key frames that repeat SPS and PPS.
#include <stdint.h>
// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

#include <algorithm>

#include "sim/encoders/encoder.h"
#include "sim/encoders/venc_budget.h"

namespace misim {

namespace {

class X264Encoder : public Encoder {
public:
    ~X264Encoder() override {
        if (enc_)
            x264_encoder_close(enc_);
    }

    bool Open(const EncoderConfig &cfg) {
        x264_param_t p;
        if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
            return false;
        p.i_log_level = X264_LOG_ERROR;
        p.i_width = static_cast<int>(cfg.width);
        p.i_height = static_cast<int>(cfg.height);
        p.i_csp = X264_CSP_NV12;
        p.i_fps_num = cfg.fpsNum;
        p.i_fps_den = cfg.fpsDen;
        p.i_timebase_num = cfg.fpsDen;
        p.i_timebase_den = cfg.fpsNum;
        p.b_vfr_input = 0;
        p.i_keyint_max = static_cast<int>(cfg.gop);
        p.i_keyint_min = static_cast<int>(cfg.gop);
        p.i_scenecut_threshold = 0;
        p.b_intra_refresh = 0;
        p.i_bframe = 0;
        p.b_repeat_headers = 1;
        p.b_annexb = 1;
        p.b_aud = 0;
        // One thread and no frame threads: a picture leaves the encoder as soon
        // as it is in, and x264's ultrafast speed is many times 1080p30 on one
        // core. Slices hold a whole number of macroblock rows.
        p.b_sliced_threads = 0;
        p.i_threads = 1;
        if (cfg.sliceRows > 0)
            p.i_slice_max_mbs = static_cast<int>(cfg.sliceRows) * ((p.i_width + 15) / 16);
        ApplyX264Effort(cfg.effort, &p);
        SetRateControl(cfg, &p);
        if (x264_param_apply_profile(&p, "high") < 0)
            return false;
        enc_ = x264_encoder_open(&p);
        if (!enc_)
            return false;
        // The planes come from the caller with every picture.
        x264_picture_init(&pic_);
        return true;
    }

    bool TakesNv12() const override { return true; }

    bool Encode(const Yuv420View &view, bool forceKey, std::vector<EncodedUnit> *units,
                int64_t *index) override {
        units->clear();
        if (view.nv12) {
            pic_.img.i_csp = X264_CSP_NV12;
            pic_.img.i_plane = 2;
        } else {
            pic_.img.i_csp = X264_CSP_I420;
            pic_.img.i_plane = 3;
        }
        for (int i = 0; i < pic_.img.i_plane; ++i) {
            pic_.img.plane[i] = const_cast<uint8_t *>(view.plane[i]);
            pic_.img.i_stride[i] = view.stride[i];
        }
        pic_.i_type = forceKey ? X264_TYPE_IDR : X264_TYPE_AUTO;
        pic_.i_pts = next_++;
        x264_nal_t *nals = nullptr;
        int count = 0;
        x264_picture_t out;
        if (x264_encoder_encode(enc_, &nals, &count, &pic_, &out) < 0)
            return false;
        *index = out.i_pts;
        for (int i = 0; i < count; ++i) {
            EncodedUnit u;
            u.data = nals[i].p_payload;
            u.length = static_cast<MI_U32>(nals[i].i_payload);
            u.type = static_cast<MI_U32>(nals[i].i_type);
            u.slice = u.type >= 1 && u.type <= 5;
            units->push_back(u);
        }
        WithLongStartCodes(units, &startCoded_);
        return true;
    }

private:
    static void SetRateControl(const EncoderConfig &cfg, x264_param_t *p) {
        const int kbps = static_cast<int>(std::max<MI_U32>(cfg.bitRate / 1000, 1));
        p->rc.i_rc_method = X264_RC_ABR;
        p->rc.i_bitrate = kbps;
        p->rc.f_vbv_buffer_init = kStartBufferInit;
        switch (cfg.rcMode) {
        case MI_VENC_RC_MODE_H264CBR:
            // One second of buffer, filled at the target: constant over a second.
            p->rc.i_vbv_max_bitrate = kbps;
            p->rc.i_vbv_buffer_size = kbps;
            break;
        case MI_VENC_RC_MODE_H264VBR:
            // Aims at the ceiling, never above it over a second, and spends less
            // when the quality bound is reached.
            p->rc.i_vbv_max_bitrate = kbps;
            p->rc.i_vbv_buffer_size = kbps;
            p->rc.i_qp_min = static_cast<int>(cfg.minQp);
            p->rc.i_qp_max = static_cast<int>(cfg.maxQp);
            break;
        default:  // ABR: the average only
            break;
        }
    }

    x264_t *enc_ = nullptr;
    x264_picture_t pic_{};
    int64_t next_ = 0;
    std::vector<MI_U8> startCoded_;  // the units of the last picture, as the SoC writes them
};

}  // namespace

std::unique_ptr<Encoder> NewX264Encoder(const EncoderConfig &cfg) {
    auto enc = std::make_unique<X264Encoder>();
    if (!enc->Open(cfg))
        return nullptr;
    return enc;
}

}  // namespace misim
