// rtp_replay: sends a stored H.264 or H.265 stream (Annex B,
// as the box's encoder writes it) as the box's picture sender sends it: each
// frame with the encoder's end tag, cut into NAL units and fragmentation units,
// through the Rtp module's sink and session, at the frame rate or as fast as it
// goes. It reports the CPU time that sending took, per megabyte of stream.
//
//   rtp_replay --codec h264|h265 --to IPV4:PORT [--from PORT] [--fps N | --flat-out]
//              [--loops N] [--packet-by-packet] FILE
//
// --packet-by-packet sends every packet on its own (one wait, one lock and one
// system call each) instead of a frame's packets together, for comparison.
// Send it only to addresses of a test LAN or of a namespace of its own.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jrtp_server.h"
#include "replay_frames.h"
#include "rtp_server_sink.h"
#include "rtp_video_frame.h"
#include "usage.h"

namespace {

struct Settings {
    bool hevc = true;
    uint8_t dest[4] = {};
    uint16_t destPort = 0;
    uint16_t localPort = 6252;
    unsigned fps = 30;
    bool flatOut = false;
    unsigned loops = 1;
    bool packetByPacket = false;
    std::string file;
};

const char kUsage[] = "usage: rtp_replay --codec h264|h265 --to IPV4:PORT [--from PORT] [--fps N | --flat-out]\n"
                      "                  [--loops N] [--packet-by-packet] FILE\n";

bool ParseNumber(const char *text, unsigned long max, unsigned long *out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    if (*end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

// "" when the command line is good, else what is wrong with it.
std::string ParseArgs(int argc, char **argv, Settings *s)
{
    bool haveDest = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        unsigned long n = 0;
        if (opt == "--flat-out") {
            s->flatOut = true;
            continue;
        }
        if (opt == "--packet-by-packet") {
            s->packetByPacket = true;
            continue;
        }
        if (opt[0] != '-') {
            if (!s->file.empty())
                return "one file only, not '" + opt + "' too";
            s->file = opt;
            continue;
        }
        if (opt != "--codec" && opt != "--to" && opt != "--from" && opt != "--fps" && opt != "--loops")
            return "unknown option '" + opt + "'";
        if (i + 1 >= argc)
            return "'" + opt + "' needs a value";
        const char *val = argv[++i];
        const std::string bad = "bad value '" + std::string(val) + "' for " + opt;
        if (opt == "--codec" && (strcmp(val, "h264") == 0 || strcmp(val, "h265") == 0)) {
            s->hevc = strcmp(val, "h265") == 0;
        } else if (opt == "--to") {
            const std::string to = val;
            const size_t colon = to.rfind(':');
            in_addr addr{};
            if (colon == std::string::npos || inet_pton(AF_INET, to.substr(0, colon).c_str(), &addr) != 1 ||
                !ParseNumber(to.c_str() + colon + 1, 65535, &n) || n == 0)
                return bad;
            memcpy(s->dest, &addr, 4);  // network order: first octet first
            s->destPort = uint16_t(n);
            haveDest = true;
        } else if (opt == "--from" && ParseNumber(val, 65534, &n) && n > 0) {
            s->localPort = uint16_t(n);
        } else if (opt == "--fps" && ParseNumber(val, 240, &n) && n > 0) {
            s->fps = unsigned(n);
        } else if (opt == "--loops" && ParseNumber(val, 100000, &n) && n > 0) {
            s->loops = unsigned(n);
        } else {
            return bad;
        }
    }
    if (!haveDest)
        return "--to IPV4:PORT is needed";
    return s->file.empty() ? "no stream file" : "";
}

// Sends each packet the moment it is handed over.
class PacketByPacket : public RtpPacketSink {
public:
    explicit PacketByPacket(RtpServerSink *sink) : sink_(sink) {}
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t pt, bool mark, uint32_t inc) override
    {
        sink_->SendOne(payload, len, pt, mark, inc);
        sink_->Flush();
    }

private:
    RtpServerSink *sink_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    Settings s;
    const std::string wrong = ParseArgs(argc, argv, &s);
    if (!wrong.empty())
        return kestool::UsageError("rtp_replay", kUsage, "%s", wrong.c_str());
    std::ifstream in(s.file, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    const std::vector<AccessUnit> units = SplitAccessUnits(stream, s.hevc);
    if (units.empty()) {
        fprintf(stderr, "rtp_replay: no frames in %s\n", s.file.c_str());
        return 1;
    }

    JRTPServer server;
    server.jrtp_init_server(2, s.localPort, s.dest, kRtpVideoClock, s.destPort, 97, false, 1500);
    pthread_mutex_t sendLock = PTHREAD_MUTEX_INITIALIZER;
    RtpServerSink sink(&server, &sendLock);
    PacketByPacket single(&sink);
    RtpPacketSink *out = s.packetByPacket ? static_cast<RtpPacketSink *>(&single) : &sink;
    std::vector<uint8_t> frame;
    uint64_t pts = 1000000, last = pts, bytes = 0, frames = 0;
    const uint64_t period = 1000000 / s.fps;
    FrameClock clock(period);
    const double cpu0 = CpuSeconds();
    for (unsigned loop = 0; loop < s.loops; ++loop) {
        for (const AccessUnit &u : units) {
            PacketizeStoredFrame(out, stream, u, s.hevc, period, &pts, &last, &frame);
            sink.Flush();
            bytes += u.length;
            ++frames;
            if (!s.flatOut)
                clock.WaitNext();
        }
    }
    const double cpu = CpuSeconds() - cpu0;
    printf("frames %llu, bytes %llu, cpu_ms %.1f, ms_per_MB %.2f\n", (unsigned long long)frames,
           (unsigned long long)bytes, cpu * 1000, cpu * 1000 / (double(bytes) / 1e6));
    return 0;
}
