// sim_stream: runs the simulated encoder on a picture source and writes the
// encoded stream to a file.
//
//   sim_stream --out FILE [--codec h264|h265|jpeg] [--size WxH] [--fps N]
//              [--seconds S | --frames N] [--rc cbr|vbr] [--bitrate BIT/S]
//              [--gop N] [--slice-rows N] [--quality Q] [--input RAW_NV12_FILE]
//              [--flat-out | --hdmi [--source-size WxH] [--input-format nv12|yuyv]]
//
// H.264/H.265 go out as Annex-B elementary streams, JPEG as concatenated
// pictures (MJPEG). The source is the SoC's test picture (frame number and
// time stamped in its pixels) unless --input names raw NV12 pictures of the
// size, played in a loop. --hdmi runs the SoC's own chain instead: the virtual
// HDMI source (control file in BOX_ROOT, or in a private box root made for the
// run) at --source-size (default: --size) and --fps, captured, scaled to --size
// and encoded in real time; with --input-format yuyv its file holds packed 4:2:2
// pictures, as the bridge sends them. --flat-out feeds pictures as fast as they are encoded
// instead of at the frame rate, and the report then gives the encode rate.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "stream_run.h"
#include "usage.h"

using simstream::StreamSettings;

namespace {

const char kUsage[] =
    "usage: sim_stream --out FILE [--codec h264|h265|jpeg] [--size WxH] [--fps N]\n"
    "                  [--seconds S | --frames N] [--rc cbr|vbr] [--bitrate BIT/S]\n"
    "                  [--gop N] [--slice-rows N] [--quality Q]\n"
    "                  [--input RAW_NV12_FILE]\n"
    "                  [--flat-out | --hdmi [--source-size WxH] [--input-format nv12|yuyv]]\n";

bool ParseUint(const char *text, unsigned long max, unsigned long *out) {
    if (!text || !*text || *text == '-')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

bool ParseSize(const char *text, int *w, int *h) {
    if (!text)
        return false;
    const char *x = strchr(text, 'x');
    if (!x)
        return false;
    std::string left(text, x);
    unsigned long a = 0, b = 0;
    if (!ParseUint(left.c_str(), 8192, &a) || !ParseUint(x + 1, 8192, &b))
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// "" when the command line is good, else what is wrong with it.
std::string ParseArgs(int argc, char **argv, StreamSettings *s, std::string *out) {
    unsigned long seconds = 0;
    bool framesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--flat-out") {
            s->paced = false;
            continue;
        }
        if (opt == "--hdmi") {
            s->hdmi = true;
            continue;
        }
        static const char *const kValued[] = {"--out", "--codec", "--size", "--source-size",
                                              "--fps", "--seconds", "--frames", "--rc",
                                              "--bitrate", "--gop", "--slice-rows", "--quality",
                                              "--input", "--input-format"};
        if (std::find(std::begin(kValued), std::end(kValued), opt) == std::end(kValued))
            return "unknown option '" + opt + "'";
        if (i + 1 >= argc)
            return "'" + opt + "' needs a value";
        const char *val = argv[++i];
        const std::string bad = "bad value '" + std::string(val) + "' for " + opt;
        unsigned long n = 0;
        if (opt == "--out") {
            *out = val;
        } else if (opt == "--codec") {
            const std::string c = val;
            if (c == "h264")
                s->codec = MI_VENC_MODTYPE_H264E;
            else if (c == "h265")
                s->codec = MI_VENC_MODTYPE_H265E;
            else if (c == "jpeg")
                s->codec = MI_VENC_MODTYPE_JPEGE;
            else
                return bad;
        } else if (opt == "--size") {
            if (!ParseSize(val, &s->width, &s->height))
                return bad;
        } else if (opt == "--source-size") {
            if (!ParseSize(val, &s->sourceWidth, &s->sourceHeight))
                return bad;
        } else if (opt == "--fps" && ParseUint(val, 240, &n) && n > 0) {
            s->fps = static_cast<int>(n);
        } else if (opt == "--seconds" && ParseUint(val, 3600, &n)) {
            seconds = n;
        } else if (opt == "--frames" && ParseUint(val, 1000000, &n)) {
            s->frames = static_cast<int>(n);
            framesGiven = true;
        } else if (opt == "--rc") {
            const std::string r = val;
            if (r != "cbr" && r != "vbr")
                return bad;
            s->rc = r == "cbr" ? simstream::RateControl::kCbr : simstream::RateControl::kVbr;
        } else if (opt == "--bitrate" && ParseUint(val, 0xFFFFFFFFul, &n)) {
            s->bitRate = static_cast<uint32_t>(n);
        } else if (opt == "--gop" && ParseUint(val, 0xFFFFFFFFul, &n)) {
            s->gop = static_cast<uint32_t>(n);
        } else if (opt == "--slice-rows" && ParseUint(val, 1024, &n)) {
            s->sliceRows = static_cast<uint32_t>(n);
        } else if (opt == "--quality" && ParseUint(val, 100, &n)) {
            s->qfactor = static_cast<uint32_t>(n);
        } else if (opt == "--input") {
            s->input = val;
        } else if (opt == "--input-format") {
            const std::string f = val;
            if (f != "nv12" && f != "yuyv")
                return bad;
            s->inputYuyv = f == "yuyv";
        } else {
            return bad;
        }
    }
    if (s->inputYuyv && !s->hdmi)
        return "--input-format yuyv needs --hdmi";
    if (seconds > 0 && !framesGiven)
        s->frames = static_cast<int>(seconds) * s->fps;
    return out->empty() ? "--out FILE is needed" : "";
}

// The encoder's mean time per picture (StreamRecord::encodeMs), over all
// pictures and over the key pictures apart, which take the longest.
void PrintEncodeTimes(const simstream::StreamReport &report) {
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (const simstream::StreamRecord &rec : report.streams) {
        if (rec.encodeMs < 0)
            continue;
        sum[rec.key] += rec.encodeMs;
        ++count[rec.key];
    }
    if (count[0] + count[1] == 0)
        return;
    auto mean = [&](int k) { return count[k] ? sum[k] / count[k] : 0.0; };
    printf("encode ms: all %.1f (%d pictures), key %.1f (%d), others %.1f (%d)\n",
           (sum[0] + sum[1]) / (count[0] + count[1]), count[0] + count[1], mean(1), count[1], mean(0), count[0]);
}

}  // namespace

int main(int argc, char **argv) {
    StreamSettings s;
    std::string outPath;
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    const std::string wrong = ParseArgs(argc, argv, &s, &outPath);
    if (!wrong.empty())
        return kestool::UsageError("sim_stream", kUsage, "%s", wrong.c_str());
    FILE *out = fopen(outPath.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "sim_stream: cannot write %s: %s\n", outPath.c_str(), strerror(errno));
        return 1;
    }
    simstream::StreamReport report;
    const MI_S32 rc = simstream::RunStream(s, out, &report);
    const bool written = fclose(out) == 0;
    if (rc != MI_SUCCESS) {
        fprintf(stderr, "sim_stream: encoder run failed, error:%x\n", static_cast<unsigned>(rc));
        return 1;
    }
    if (!written) {
        fprintf(stderr, "sim_stream: writing %s failed\n", outPath.c_str());
        return 1;
    }
    const double fps = report.seconds > 0 ? report.pictures / report.seconds : 0;
    printf("pictures %d of %d, streams %zu, bytes %" PRIu64 ", seconds %.3f, rate %.1f fps\n",
           report.pictures, report.submitted, report.streams.size(), report.bytes,
           report.seconds, fps);
    PrintEncodeTimes(report);
    return report.pictures == report.submitted ? 0 : 1;
}
