// stream_view: the receiver's view of a stream of the simulated box. It reads
// decoded pictures as raw 8-bit luma (for example `ffmpeg ... -f rawvideo
// -pix_fmt gray -`) from standard input, reads the test picture's stamp from
// each, and reports what a viewer would notice: frames lost, repeated or out of
// order, and the spacing of the capture times.
//
//   stream_view WxH [--quiet]
//
// Exits 0 when every picture carried a stamp and the frame numbers rose by one
// from picture to picture, 1 otherwise, 2 on bad arguments.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/front/test_pattern.h"
#include "usage.h"

namespace {

const char kUsage[] = "usage: stream_view WxH [--quiet]  (raw 8-bit luma pictures on stdin)\n";

bool ParseSize(const char *text, unsigned *w, unsigned *h)
{
    char tail = 0;
    return sscanf(text, "%ux%u%c", w, h, &tail) == 2 && *w >= 32 && *h >= 27 && *w <= 8192 &&
           *h <= 8192;
}

struct Summary {
    unsigned pictures = 0;
    unsigned unreadable = 0;
    unsigned gaps = 0;     // pictures missing between two read ones
    unsigned disorder = 0; // a frame number not above the one before
    bool first = true;
    misim::TestPatternStamp last;
    uint64_t firstPts = 0;

    void Add(bool read, const misim::TestPatternStamp &stamp, bool quiet)
    {
        pictures++;
        if (!read) {
            unreadable++;
            if (!quiet)
                printf("picture %u: no stamp\n", pictures);
            return;
        }
        if (first) {
            firstPts = stamp.pts;
        } else if (stamp.frame <= last.frame) {
            disorder++;
        } else if (stamp.frame != last.frame + 1) {
            gaps += stamp.frame - last.frame - 1;
        }
        if (!quiet)
            printf("picture %u: frame %" PRIu32 " captured at %.3f s (SYS %" PRIu64 " us)\n", pictures,
                   stamp.frame, (double)(stamp.pts - firstPts) / 1e6, (uint64_t)stamp.pts);
        first = false;
        last = stamp;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    unsigned w = 0, h = 0;
    if (argc < 2)
        return kestool::UsageError("stream_view", kUsage, "no picture size");
    if (!ParseSize(argv[1], &w, &h))
        return kestool::UsageError("stream_view", kUsage, "bad size '%s' (want WxH, at least 32x27)",
                                   argv[1]);
    if (argc > 2 && strcmp(argv[2], "--quiet") != 0)
        return kestool::UsageError("stream_view", kUsage, "unknown option '%s'", argv[2]);
    if (argc > 3)
        return kestool::UsageError("stream_view", kUsage, "one word too many: '%s'", argv[3]);
    const bool quiet = argc == 3;
    std::vector<MI_U8> luma((size_t)w * h);
    Summary sum;
    while (fread(luma.data(), 1, luma.size(), stdin) == luma.size()) {
        misim::TestPatternStamp stamp;
        bool read = misim::ReadTestPattern(luma.data(), w, h, w, 1, &stamp);
        sum.Add(read, stamp, quiet);
    }
    double span = sum.first ? 0 : (double)(sum.last.pts - sum.firstPts) / 1e6;
    printf("%u pictures, %u without a stamp, %u lost, %u out of order, %.2f s of capture time\n",
           sum.pictures, sum.unreadable, sum.gaps, sum.disorder, span);
    unsigned stamped = sum.pictures - sum.unreadable;
    if (stamped > 1 && span > 0)
        printf("%.2f stamped pictures per second of capture time\n", (stamped - 1) / span);
    return sum.pictures > 0 && sum.unreadable == 0 && sum.gaps == 0 && sum.disorder == 0 ? 0 : 1;
}
