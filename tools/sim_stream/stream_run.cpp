#include "stream_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "hdmi_chain.h"
#include "sim/front/test_pattern.h"

namespace simstream {

namespace {

using Clock = std::chrono::steady_clock;

// Pictures handed to the encoder and not yet out: one encoding, one waiting.
constexpr int kInFlight = 2;
// How long a picture the encoder has been handed may take to come out. A busy
// machine can hold the encoder's thread for seconds, and an emulated processor
// takes seconds for a large picture; only a stuck encoder takes this long.
constexpr MI_S32 kPictureWaitMs = 30000;
// For the end of a paced run: it gives up once this long passes without a stream.
constexpr MI_S32 kDrainWaitMs = 300;

MI_SYS_ChnPort_t EncoderPort(MI_U32 chn) {
    MI_SYS_ChnPort_t port{};
    port.eModId = MI_MODULE_ID_VENC;
    port.u32ChnId = chn;
    return port;
}

// For H.264 and H.265, type is the NAL unit type: 5 is an H.264 IDR slice, 19 and 20 are the two
// H.265 IDR kinds. Other H.265 random-access pictures, such as CRA (21), do not count as key.
bool IsKey(MI_VENC_ModType_e codec, uint32_t type) {
    switch (codec) {
    case MI_VENC_MODTYPE_H264E:
        return type == 5;
    case MI_VENC_MODTYPE_H265E:
        return type == 19 || type == 20;
    case MI_VENC_MODTYPE_JPEGE:
        return true;
    }
    return false;
}

// Checks the framing, not the payload: a JPEG pack must be a whole picture from FF D8 to FF D9,
// another codec's pack must begin with an Annex-B start code. The length is tested first, so a
// short pack is refused before bytes beyond its end are read.
bool PackLooksRight(MI_VENC_ModType_e codec, const MI_VENC_Pack_t &pack) {
    const MI_U8 *p = pack.pu8Addr;
    if (codec == MI_VENC_MODTYPE_JPEGE)
        return pack.u32Len >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[pack.u32Len - 2] == 0xFF &&
               p[pack.u32Len - 1] == 0xD9;
    const bool long4 = pack.u32Len > 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
    const bool short3 = pack.u32Len > 3 && p[0] == 0 && p[1] == 0 && p[2] == 1;
    return long4 || short3;
}

// Feeds pictures from the pattern or from a raw NV12 file.
class PictureSource {
public:
    explicit PictureSource(const StreamSettings &s) : s_(s) {
        if (!s.input.empty())
            file_.open(s.input, std::ios::binary);
    }
    bool Ok() const { return s_.input.empty() || file_.good(); }

    // False when the picture could not be drawn or read; Feed then hands the buffer back as
    // unfilled and ends the run. File pictures ignore frame and pts.
    bool Fill(uint32_t frame, MI_U64 pts, const MI_SYS_FrameData_t &fd) {
        if (s_.input.empty()) {
            misim::TestPatternStamp stamp;
            stamp.frame = frame;
            stamp.pts = pts;
            return misim::DrawTestPattern(stamp, fd);
        }
        MI_U8 *luma = static_cast<MI_U8 *>(fd.pVirAddr[0]);
        // One read fills the buffer from plane 0 on, chroma included, so a file picture must match
        // the buffer's size and layout exactly.
        const std::streamsize size = static_cast<std::streamsize>(fd.u32BufSize);
        if (!file_.read(reinterpret_cast<char *>(luma), size)) {
            // The failed read left error bits that would make the next read fail as well. A tail
            // shorter than a picture is dropped: with 115200-byte buffers, a 300000-byte file
            // gives two pictures and starts over. A file shorter than one picture fails the second
            // read too.
            file_.clear();
            file_.seekg(0);
            if (!file_.read(reinterpret_cast<char *>(luma), size))
                return false;
        }
        return true;
    }

private:
    const StreamSettings &s_;
    std::ifstream file_;
};

class Run {
public:
    Run(const StreamSettings &s, FILE *out, StreamReport *report)
        : s_(s), out_(out), report_(report), packs_(256) {}

    MI_S32 Go() {
        MI_S32 rc = SetUp();
        if (rc == MI_SUCCESS)
            rc = s_.hdmi ? Capture() : Feed();
        // Reached after a failure as well; the results are dropped so that the caller gets the
        // first error.
        MiVencStopReceiving(s_.chn);
        MiVencDestroyChannel(s_.chn);
        return rc;
    }

private:
    // The order matters: JPEG quality and slice split are set on a channel that exists but does
    // not yet receive, so the first picture is already coded with them.
    MI_S32 SetUp() {
        const MI_VENC_ChnAttr_t attr = ChannelAttr(s_);
        MI_S32 rc = MiVencCreateChannel(s_.chn, &attr);
        if (rc != MI_SUCCESS)
            return rc;
        if (s_.codec == MI_VENC_MODTYPE_JPEGE) {
            MI_VENC_ParamJpeg_t jpeg{};
            jpeg.u32Qfactor = s_.qfactor;
            rc = MiVencSetJpegParam(s_.chn, &jpeg);
        } else if (s_.sliceRows > 0) {
            MI_VENC_SliceSplit_t split{};
            split.bSplitEnable = MI_TRUE;
            split.u32SliceRowCount = s_.sliceRows;
            rc = s_.codec == MI_VENC_MODTYPE_H264E ? MiVencSetH264SliceSplit(s_.chn, &split)
                                                   : MiVencSetH265SliceSplit(s_.chn, &split);
        }
        if (rc != MI_SUCCESS)
            return rc;
        return MiVencStartReceiving(s_.chn);
    }

    MI_S32 Feed() {
        PictureSource source(s_);
        if (!source.Ok())
            return MI_DEF_ERR(MI_MODULE_ID_SYS, MI_ERR_LEVEL_ERROR, MI_ERR_UNEXIST);
        const MI_SYS_ChnPort_t port = EncoderPort(s_.chn);
        const auto period = std::chrono::microseconds(1000000 / s_.fps);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < s_.frames; ++i) {
            if (s_.paced)
                AwaitPicture(start + i * period);
            MI_SYS_BufConf_t conf{};
            conf.eBufType = MI_SYS_BUFDATA_FRAME;
            MiSysGetPts(&conf.u64TargetPts);
            conf.stFrameCfg.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
            conf.stFrameCfg.u16Width = static_cast<MI_U16>(s_.width);
            conf.stFrameCfg.u16Height = static_cast<MI_U16>(s_.height);
            MI_SYS_BufInfo_t info{};
            MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
            MI_S32 rc = MiSysGetInputBuffer(&port, &conf, &info, &handle);
            if (rc != MI_SUCCESS)
                return rc;
            const bool filled =
                source.Fill(static_cast<uint32_t>(i), conf.u64TargetPts, info.stFrameData);
            // Stamped before the hand-in: the encoder may start on it at once.
            handedIn_[conf.u64TargetPts] = Clock::now();
            rc = MiSysSubmitInputBuffer(handle, &info, filled ? MI_FALSE : MI_TRUE);
            if (rc != MI_SUCCESS || !filled)
                return rc != MI_SUCCESS ? rc : MI_DEF_ERR(MI_MODULE_ID_SYS, MI_ERR_LEVEL_ERROR, MI_ERR_FAILED);
            ++report_->submitted;
            // Paced runs take what is ready; flat-out runs keep the encoder fed
            // without letting its input drop pictures.
            Drain(0);
            while (!s_.paced && report_->submitted - report_->pictures >= kInFlight)
                if (!Drain(kPictureWaitMs))
                    break;
        }
        // A flat-out run wants every picture it fed, also from an encoder slowed by
        // a busy machine; a paced one only what comes out in good time.
        const MI_S32 lastWaitMs = s_.paced ? kDrainWaitMs : kPictureWaitMs;
        while (report_->pictures < report_->submitted && Drain(lastWaitMs)) {
        }
        report_->seconds = std::chrono::duration<double>(lastOut_ - start).count();
        return MI_SUCCESS;
    }

    // The chain runs at the source's pace: streams are taken until the
    // pictures asked for came out, or the source fell silent.
    MI_S32 Capture() {
        HdmiChain chain;
        HdmiSource source;
        // Width and height fall back to the encoder's size separately, so one may be set without
        // the other.
        source.width = s_.sourceWidth > 0 ? s_.sourceWidth : s_.width;
        source.height = s_.sourceHeight > 0 ? s_.sourceHeight : s_.height;
        source.fps = s_.fps;
        source.yuvFile = s_.input;
        source.yuvYuyv = s_.inputYuyv;
        MI_S32 rc = chain.Start(source, s_.chn, s_.width, s_.height);
        if (rc != MI_SUCCESS)
            return rc;
        const Clock::time_point start = Clock::now();
        while (report_->pictures < s_.frames && Drain(kPictureWaitMs)) {
        }
        // What the source sent is not counted here, so submitted equals pictures and says nothing
        // about losses.
        report_->submitted = report_->pictures;
        report_->seconds = std::chrono::duration<double>(lastOut_ - start).count();
        return MI_SUCCESS;
    }

    // Takes the streams that come out until due: each as soon as it is out, so
    // that the time it came out is known.
    void AwaitPicture(Clock::time_point due) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0 || !Drain(static_cast<MI_S32>(left)))
                break;
        }
        std::this_thread::sleep_until(due);
    }

    // Takes every stream that is ready (waiting up to timeoutMs for the first);
    // false when none came.
    bool Drain(MI_S32 timeoutMs) {
        bool any = false;
        for (;;) {
            MI_VENC_Stream_t stream{};
            stream.pstPack = packs_.data();
            stream.u32PackCount = static_cast<MI_U32>(packs_.size());
            // Just the first stream is waited for; once one has come, the timeout is 0 and the
            // loop ends when nothing more is ready.
            MI_S32 rc = MiVencGetStream(s_.chn, &stream, any ? 0 : timeoutMs);
            if (rc != MI_SUCCESS && MI_ERR_NUMBER(rc) == MI_ERR_NOBUF) {
                // The stream has more packs than the array holds. Nothing was taken, so the call
                // is repeated with double the room (256, then 512); the loop sets pstPack again
                // because resizing may move the array.
                packs_.resize(packs_.size() * 2);
                continue;
            }
            if (rc != MI_SUCCESS)
                return any;
            any = true;
            // Must come before the release, since Record reads the pack bytes through the
            // encoder's own pointers.
            Record(stream);
            MI_VENC_ReleaseStream(s_.chn, &stream);
        }
    }

    void Record(const MI_VENC_Stream_t &stream) {
        StreamRecord rec;
        rec.offset = report_->bytes;
        rec.pts = stream.u32PackCount ? stream.pstPack[0].u64PTS : 0;
        for (MI_U32 i = 0; i < stream.u32PackCount; ++i) {
            const MI_VENC_Pack_t &pack = stream.pstPack[i];
            if (out_)
                fwrite(pack.pu8Addr, 1, pack.u32Len, out_);
            rec.bytes += pack.u32Len;
            rec.types.push_back(pack.u32DataType);
            rec.key = rec.key || IsKey(s_.codec, pack.u32DataType);
            rec.packsOk = rec.packsOk && PackLooksRight(s_.codec, pack) && pack.u64PTS == rec.pts &&
                          (pack.bFrameEnd == MI_FALSE || i + 1 == stream.u32PackCount);
            rec.frameEnd = pack.bFrameEnd != MI_FALSE;
        }
        report_->bytes += rec.bytes;
        lastOut_ = Clock::now();
        if (rec.frameEnd) {
            ++report_->pictures;
            const auto in = handedIn_.find(rec.pts);
            if (in != handedIn_.end()) {
                const Clock::time_point began = std::max(in->second, lastPictureOut_);
                rec.encodeMs = std::chrono::duration<double, std::milli>(lastOut_ - began).count();
                handedIn_.erase(in);
            }
            lastPictureOut_ = lastOut_;
        }
        report_->streams.push_back(rec);
    }

    const StreamSettings &s_;
    FILE *out_;
    StreamReport *report_;
    std::vector<MI_VENC_Pack_t> packs_;
    Clock::time_point lastOut_ = Clock::now();
    Clock::time_point lastPictureOut_;  // the last pack of the last whole picture
    std::map<MI_U64, Clock::time_point> handedIn_;  // by time stamp, pictures not out yet
};

}  // namespace

MI_VENC_ChnAttr_t ChannelAttr(const StreamSettings &s) {
    MI_VENC_ChnAttr_t attr{};
    MI_VENC_Attr_t &ve = attr.stVeAttr;
    MI_VENC_RcAttr_t &rc = attr.stRcAttr;
    ve.eType = s.codec;
    ve.u32MaxPicWidth = ve.u32PicWidth = static_cast<MI_U32>(s.width);
    ve.u32MaxPicHeight = ve.u32PicHeight = static_cast<MI_U32>(s.height);
    // Sliced output and JPEG turn by-frame output off.
    ve.bByFrame = s.codec != MI_VENC_MODTYPE_JPEGE && s.sliceRows == 0 ? MI_TRUE : MI_FALSE;
    rc.u32SrcFrmRateNum = static_cast<MI_U32>(s.fps);
    rc.u32SrcFrmRateDen = 1;
    if (s.codec == MI_VENC_MODTYPE_JPEGE) {
        rc.eRcMode = MI_VENC_RC_MODE_MJPEGFIXQP;
        rc.u32Qfactor = 30;  // as the encoder module creates it; the run sets its own after
        return attr;
    }
    const bool h264 = s.codec == MI_VENC_MODTYPE_H264E;
    rc.u32Gop = s.gop;
    // The bit rate goes to a different field in each mode: the target for CBR, the ceiling for
    // VBR, where QP may move between 20 and 48.
    if (s.rc == RateControl::kCbr) {
        rc.eRcMode = h264 ? MI_VENC_RC_MODE_H264CBR : MI_VENC_RC_MODE_H265CBR;
        rc.u32BitRate = s.bitRate;
        rc.u32FluctuateLevel = 0;
    } else {
        rc.eRcMode = h264 ? MI_VENC_RC_MODE_H264VBR : MI_VENC_RC_MODE_H265VBR;
        rc.u32MaxBitRate = s.bitRate;
        rc.u32MaxQp = 48;
        rc.u32MinQp = 20;
    }
    return attr;
}

MI_S32 RunStream(const StreamSettings &settings, FILE *out, StreamReport *report) {
    *report = StreamReport{};
    // Feed divides by fps, so 0 must be stopped here. Zero frames is allowed.
    if (settings.fps <= 0 || settings.frames < 0)
        return MI_DEF_ERR(MI_MODULE_ID_VENC, MI_ERR_LEVEL_ERROR, MI_ERR_ILLEGAL_PARAM);
    MI_S32 rc = MiSysInit();
    if (rc != MI_SUCCESS)
        return rc;
    // The temporary Run is gone by the end of this statement, so its channel is destroyed before
    // the media system is shut down.
    rc = Run(settings, out, report).Go();
    MiSysExit();
    return rc;
}

}  // namespace simstream
