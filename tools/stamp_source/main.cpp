// stamp_source: a live source of the simulated SoC's test picture for chains
// outside the box. It writes raw NV12 pictures of WxH to standard output at FPS
// pictures a second, each stamped (frame number, capture time) the moment it is
// handed on, with the capture time in microseconds of the wall clock
// (CLOCK_REALTIME), so that a receiver on another host of this PC can tell each
// picture's capture-to-wire latency. Stops after SECONDS or when the reader goes.
//
//   stamp_source WxH FPS SECONDS
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "sim/front/test_pattern.h"
#include "usage.h"

namespace {

const char kUsage[] = "usage: stamp_source WxH FPS SECONDS  (raw NV12 pictures on stdout)\n";

MI_U64 RealtimeMicros()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return MI_U64(t.tv_sec) * 1000000u + MI_U64(t.tv_nsec) / 1000u;
}

bool WriteAll(const MI_U8 *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    unsigned w = 0, h = 0, fps = 0, seconds = 0;
    char tail = 0;
    if (argc < 4)
        return kestool::UsageError("stamp_source", kUsage, "needs WxH, FPS and SECONDS");
    if (argc > 4)
        return kestool::UsageError("stamp_source", kUsage, "one word too many: '%s'", argv[4]);
    if (sscanf(argv[1], "%ux%u%c", &w, &h, &tail) != 2 || w < 32 || h < 28 || w > 4096 || h > 4096 || w % 2 ||
        h % 2)
        return kestool::UsageError("stamp_source", kUsage, "bad size '%s' (want WxH, even, 32x28 to 4096x4096)",
                                   argv[1]);
    if (sscanf(argv[2], "%u%c", &fps, &tail) != 1 || fps == 0 || fps > 240)
        return kestool::UsageError("stamp_source", kUsage, "bad frame rate '%s' (1 to 240)", argv[2]);
    if (sscanf(argv[3], "%u%c", &seconds, &tail) != 1 || seconds == 0)
        return kestool::UsageError("stamp_source", kUsage, "bad number of seconds '%s'", argv[3]);
    signal(SIGPIPE, SIG_IGN);

    std::vector<MI_U8> picture(size_t(w) * h * 3 / 2);
    MI_SYS_FrameData_t frame{};
    frame.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
    frame.u16Width = MI_U16(w);
    frame.u16Height = MI_U16(h);
    frame.u32PlaneNum = 2;
    frame.pVirAddr[0] = picture.data();
    frame.pVirAddr[1] = picture.data() + size_t(w) * h;
    frame.u32Stride[0] = w;
    frame.u32Stride[1] = w;

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long period = 1000000000L / long(fps);
    for (MI_U32 n = 0; n < MI_U32(fps) * seconds; ++n) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        misim::TestPatternStamp stamp;
        stamp.frame = n;
        stamp.pts = RealtimeMicros();
        if (!misim::DrawTestPattern(stamp, frame)) {
            fprintf(stderr, "stamp_source: cannot draw %ux%u\n", w, h);
            return 1;
        }
        if (!WriteAll(picture.data(), picture.size()))
            return 0;  // the reader is gone
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
    }
    return 0;
}
