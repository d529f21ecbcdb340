// rtp_floor: the least a sender of the box's picture datagrams can spend. It
// packetizes a stored stream with the box's packetizer before it starts (not
// counted), then sends each frame's datagrams, headers and payloads already in
// one block, at the frame rate: every run of equal-sized datagrams in one
// segmented send (UDP_SEGMENT, up to 64 datagrams and 64 KiB), nothing else.
// What it reports is the kernel's share of sending them, the floor the box's
// sender (tools/rtp_replay) is measured against.
//
//   rtp_floor h264|h265 IPV4:PORT FPS FILE
//
// Prints "frames F, bytes B, datagrams D, failed N, cpu_ms C, ms_per_MB M"
// (failed: datagrams of sends the kernel refused). Send it only to addresses
// of a test LAN or of a namespace of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_frames.h"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

namespace {

constexpr size_t kRtpHeader = 12;
constexpr unsigned kMaxSegments = 64;
constexpr size_t kMaxSegmentedBytes = 65535 - 20 - 8;

// One frame's datagrams, one after another, and the size of each.
struct Frame {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> sizes;
};

// Writes each packet with its RTP header into the frame being built.
class FrameBuilder : public RtpPacketSink {
public:
    explicit FrameBuilder(Frame *frame) : frame_(frame) {}
    void SendOne(const uint8_t *payload, uint32_t len, uint8_t pt, bool mark, uint32_t inc) override
    {
        uint8_t h[kRtpHeader] = {0x80, uint8_t((mark ? 0x80 : 0) | pt)};
        const uint16_t seq = htons(seq_++);
        const uint32_t ts = htonl(timestamp_);
        const uint32_t ssrc = htonl(0x6b657301);
        memcpy(h + 2, &seq, 2);
        memcpy(h + 4, &ts, 4);
        memcpy(h + 8, &ssrc, 4);
        frame_->bytes.insert(frame_->bytes.end(), h, h + kRtpHeader);
        frame_->bytes.insert(frame_->bytes.end(), payload, payload + len);
        frame_->sizes.push_back(uint16_t(kRtpHeader + len));
        timestamp_ += inc;
    }
    void Next(Frame *frame) { frame_ = frame; }

private:
    Frame *frame_;
    uint16_t seq_ = 1;
    uint32_t timestamp_ = 0;
};

// Datagrams from first on that one segmented send carries: equal sizes, the last
// one possibly shorter.
size_t Run(const Frame &f, size_t first)
{
    const size_t size = f.sizes[first];
    size_t total = size, n = 1;
    while (first + n < f.sizes.size() && n < kMaxSegments) {
        const size_t next = f.sizes[first + n];
        if (next > size || total + next > kMaxSegmentedBytes)
            break;
        total += next;
        ++n;
        if (next < size)
            break;
    }
    return n;
}

int Usage()
{
    fprintf(stderr, "usage: rtp_floor h264|h265 IPV4:PORT FPS FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return Usage();
    const std::string codec = argv[1], to = argv[2];
    const bool hevc = codec == "h265";
    const size_t colon = to.rfind(':');
    const long fps = strtol(argv[3], nullptr, 10);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    if ((!hevc && codec != "h264") || colon == std::string::npos ||
        inet_pton(AF_INET, to.substr(0, colon).c_str(), &dest.sin_addr) != 1 || fps < 1 || fps > 240)
        return Usage();
    dest.sin_port = htons(uint16_t(strtoul(to.c_str() + colon + 1, nullptr, 10)));

    std::ifstream in(argv[4], std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    const std::vector<AccessUnit> units = SplitAccessUnits(stream, hevc);
    if (units.empty()) {
        fprintf(stderr, "rtp_floor: no frames in %s\n", argv[4]);
        return 1;
    }
    // The same datagrams as the box's sender makes of the same frames.
    std::vector<Frame> frames(units.size());
    FrameBuilder builder(&frames[0]);
    const uint64_t period = 1000000 / uint64_t(fps);
    uint64_t pts = 1000000, last = pts, bytes = 0;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < units.size(); ++i) {
        builder.Next(&frames[i]);
        PacketizeStoredFrame(&builder, stream, units[i], hevc, period, &pts, &last, &data);
        bytes += units[i].length;
    }

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(6252);
    if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
        perror("rtp_floor: socket");
        return 1;
    }

    size_t datagrams = 0, failed = 0;
    FrameClock clock(period);
    const double cpu0 = CpuSeconds();
    for (const Frame &f : frames) {
        size_t offset = 0;
        for (size_t i = 0; i < f.sizes.size();) {
            const size_t n = Run(f, i);
            size_t len = 0;
            for (size_t k = 0; k < n; ++k)
                len += f.sizes[i + k];
            iovec part{const_cast<uint8_t *>(f.bytes.data() + offset), len};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
            msghdr msg{};
            msg.msg_name = &dest;
            msg.msg_namelen = sizeof(dest);
            msg.msg_iov = &part;
            msg.msg_iovlen = 1;
            if (n > 1) {
                msg.msg_control = control;
                msg.msg_controllen = sizeof(control);
                cmsghdr *c = CMSG_FIRSTHDR(&msg);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                memcpy(CMSG_DATA(c), &f.sizes[i], sizeof(uint16_t));
            }
            ssize_t sent;
            do {
                sent = sendmsg(sock, &msg, 0);
            } while (sent < 0 && errno == EINTR);
            (sent < 0 ? failed : datagrams) += n;
            offset += len;
            i += n;
        }
        clock.WaitNext();
    }
    const double cpu = CpuSeconds() - cpu0;
    close(sock);
    printf("frames %zu, bytes %llu, datagrams %zu, failed %zu, cpu_ms %.1f, ms_per_MB %.2f\n", frames.size(),
           (unsigned long long)bytes, datagrams, failed, cpu * 1000, cpu * 1000 / (double(bytes) / 1e6));
    return failed == 0 ? 0 : 1;
}
