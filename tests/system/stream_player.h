// A standard player on a test LAN host, as its users type it: FFmpeg, GStreamer
// or mpv, on rtsp://BOX/main_stream over UDP or TCP or on the description at
// http://BOX/main_stream.sdp. Its pictures (scaled down) and its sound go into
// files that only count them, its messages into a log, from which its decode
// errors are told.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "box_on_lan.h"
#include "capture_fields.h"
#include "h264_box.h"
#include "test_lan.h"

// The decoded pictures, scaled down to a size that only counts them.
inline constexpr int kWidth = 64, kHeight = 36;
inline constexpr off_t kPicture = kWidth * kHeight;
// A second of 48 kHz stereo 16-bit sound.
inline constexpr off_t kSoundSecond = 48000 * 4;

struct Codec {
    const char *name;
    const char *gstDecode;  // GStreamer's depayloader, parser and decoder
    const char *ffDecoder;  // FFmpeg's decoder, as its messages name it
    BoxOnLan::Flash flash;
};

inline const Codec kCodecs[] = {
    {"H265", "rtph265depay ! h265parse ! avdec_h265", "hevc", {}},
    {"H264", "rtph264depay ! h264parse ! avdec_h264", "h264", H264Box},
};

inline void PrintTo(const Codec &codec, std::ostream *out)
{
    *out << codec.name;
}

enum Tool { kFfmpeg, kGst, kMpv };
enum Way { kUdp, kTcp, kSdp };
inline const char *const kToolName[] = {"ff", "gst", "mpv"};
inline const char *const kWayName[] = {"rtsp-udp", "rtsp-tcp", "sdp"};

inline off_t FileSize(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A change of the HDMI source: from when it was asked to when the box took it.
struct Switch {
    double from, to;
};

// One player as its users type it, its pictures scaled to gray into a file and
// its sound into another (only to count them), its messages into a log.
class Player {
public:
    Player(const kes::test::TestLan &lan, const Codec &codec, Tool tool, Way way, const std::string &dir)
        : tool_(tool), way_(way)
    {
        name_ = std::string(kToolName[tool]) + "-" + kWayName[way];
        // Players of the description bind the broadcast's ports: a host each.
        host_ = way == kSdp ? std::string("sdp") + kToolName[tool] : "players";
        pics_ = dir + "/" + name_ + ".gray";
        sound_ = dir + "/" + name_ + ".pcm";
        log_ = dir + "/" + name_ + ".log";
        const std::string box = lan.Addr("box");
        const std::string url = way == kSdp ? "http://" + box + "/main_stream.sdp"
                                            : "rtsp://" + box + "/main_stream";
        const std::string scale = "scale=" + std::to_string(kWidth) + ":" +
                                  std::to_string(kHeight) + ",format=gray";
        std::string command;
        switch (tool) {
        case kFfmpeg:
            // FFmpeg's messages carry no time: each is stamped with the wall
            // clock as it comes.
            command = "ffmpeg -nostdin -nostats -loglevel level+warning " +
                      std::string(way == kUdp ? "-rtsp_transport udp "
                                  : way == kTcp ? "-rtsp_transport tcp "
                                                : "") +
                      "-i " + url + " -map 0:v -vf " + scale +
                      " -fps_mode passthrough -enc_time_base:v -1 -flush_packets 1 -f rawvideo -y " +
                      pics_ +
                      " -map 0:a -f s16le -y " + sound_ +
                      " 2>&1 | while IFS= read -r line; do echo \"$(date +%s.%N) $line\"; done >" +
                      log_;
            break;
        case kGst: {
            const std::string source =
                way == kSdp ? "souphttpsrc location=" + url + " ! sdpdemux name=s"
                            : "rtspsrc location=" + url + " protocols=" +
                                  (way == kUdp ? "udp" : "tcp") + " name=s";
            command = "GST_DEBUG=2 exec gst-launch-1.0 -e -v " + source + " s. ! queue ! " +
                      codec.gstDecode +
                      " ! videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=" +
                      std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
                      " ! filesink sync=false buffer-mode=unbuffered location=" + pics_ +
                      " s. ! queue ! rtpL16depay ! audioconvert ! audio/x-raw,format=S16LE ! "
                      "filesink sync=false location=" + sound_ + " >" + log_ + " 2>&1";
            break;
        }
        case kMpv:
            command = "exec mpv --no-config --vo=null --ao=pcm --ao-pcm-waveheader=no "
                      "--ao-pcm-file=" + sound_ + " --log-file=" + log_ +
                      (way == kUdp ? " --rtsp-transport=udp"
                       : way == kTcp ? " --rtsp-transport=tcp"
                                     : "") +
                      " '--term-status-msg=frames ${estimated-frame-number} dropped "
                      "${decoder-frame-drop-count}' " + url + " >" + pics_ + ".status 2>&1";
            break;
        }
        started_ = kes::test::WallSeconds();
        pid_ = lan.Spawn(host_, {"timeout", "-s", "INT", "240", "sh", "-c", command});
    }
    ~Player() { Stop(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string &Name() const { return name_; }
    const std::string &Host() const { return host_; }

    // Notes the time of the first picture; call often while it plays.
    void Poll()
    {
        if (firstPicture_ < 0 && Pictures() > 0)
            firstPicture_ = kes::test::WallSeconds() - started_;
    }
    // Seconds from its start to its first decoded picture, -1 for none yet. mpv
    // decodes to no output: its log says when its first picture opened the output.
    double FirstPicture() const
    {
        if (tool_ != kMpv)
            return firstPicture_;
        for (const std::string &line : kes::test::Split(BoxOnLan::Read(log_), '\n')) {
            double at = 0;
            if (line.find("VO: [null]") != std::string::npos && sscanf(line.c_str(), "[%lf]", &at) == 1)
                return at;
        }
        return -1;
    }
    // Its decoded pictures so far.
    size_t Pictures() const
    {
        if (tool_ != kMpv)
            return size_t(FileSize(pics_) / kPicture);
        return size_t(LastStatus("frames "));
    }
    // Pictures its decoder gave up (mpv's count; the others' decoders say so in
    // their logs).
    size_t Dropped() const { return tool_ == kMpv ? size_t(LastStatus("dropped ")) : 0; }
    off_t Sound() const { return FileSize(sound_); }

    // Ctrl-C, as its user ends it, and its end.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
            usleep(50 * 1000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // The decoding errors of its own log: those its decoder, depayloader or RTP
    // reader reported, each with its time since the player's start. A player of
    // the broadcast joins it wherever it is, and what comes before its first key
    // picture cannot decode: its messages of the first join seconds are not
    // counted. switches: the wall times of the source's changes.
    std::vector<std::string> Errors(const std::string &decoder, double join,
                                    const std::vector<Switch> &switches) const
    {
        std::vector<std::string> errors;
        const std::string log = BoxOnLan::Read(log_);
        for (const std::string &line : kes::test::Split(log, '\n')) {
            double at = 0;
            bool error = false;
            switch (tool_) {
            case kFfmpeg:
                at = atof(line.c_str()) - started_;
                error = line.find("[error]") != std::string::npos ||
                        line.find("[fatal]") != std::string::npos ||
                        (line.find("[warning]") != std::string::npos &&
                         (line.find("[" + decoder + " @") != std::string::npos ||
                          line.find("missed") != std::string::npos));
                break;
            case kGst: {
                int h = 0, m = 0;
                double s = 0;
                if (sscanf(line.c_str(), "%d:%d:%lf", &h, &m, &s) == 3)
                    at = h * 3600 + m * 60 + s;
                // Errors of any element; warnings of those that carry the
                // stream (GStreamer's others speak of caps and clocks).
                const char *carriers[] = {"depay", "parse", "libav", "videodecoder",
                                          "audiodecoder", "jitterbuffer"};
                bool carrier = false;
                for (const char *c : carriers)
                    carrier = carrier || line.find(c) != std::string::npos;
                error = line.find("ERROR") != std::string::npos ||
                        (line.find("WARN") != std::string::npos && carrier);
                break;
            }
            case kMpv:
                sscanf(line.c_str(), "[%lf]", &at);
                error = line.find("][e][") != std::string::npos ||
                        (line.find("][w][ffmpeg") != std::string::npos);
                break;
            }
            // What a change of source may bring to a player of the broadcast
            // until three seconds after the box took it (the broadcast's own
            // timestamps there, the box's receivers' concern, tested with them),
            // and the end tag the broadcast keeps for the box's own receivers,
            // which an H.264 player of the broadcast names an unknown NAL unit.
            // Said apart, not counted.
            bool atSwitch = false;
            for (const Switch &w : switches)
                atSwitch = atSwitch || (started_ + at >= w.from - 0.5 && started_ + at <= w.to + 3);
            const bool endTag = line.find("Undefined type (30)") != std::string::npos ||
                                line.find("Undefined packet type") != std::string::npos;
            // Complaints about the order of timestamps (GStreamer's decoder,
            // FFmpeg's muxer) come now and then on a busy machine from the
            // broadcast as from the sessions, where a player stamps pictures
            // that came late by their arrival: said apart, not counted as
            // decode errors.
            const bool timing = line.find("decreasing timestamp") != std::string::npos ||
                                line.find("non monotonically increasing dts") != std::string::npos;
            if (error && timing && at >= join) {
                timing_++;
                continue;
            }
            const bool excused = way_ == kSdp && (atSwitch || endTag);
            if (error && excused)
                excused_++;
            else if (error && at >= join)
                errors.push_back(line);
        }
        return errors;
    }
    // The messages at changes of source that Errors did not count.
    size_t Excused() const { return excused_; }
    // The complaints about the order of timestamps that Errors did not count.
    size_t Timing() const { return timing_; }
    std::string LogTail() const
    {
        const std::string log = BoxOnLan::Read(log_);
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }

private:
    double LastStatus(const char *word) const
    {
        const std::string status = BoxOnLan::Read(pics_ + ".status");
        const size_t at = status.rfind(word);
        return at == std::string::npos ? 0 : atof(status.c_str() + at + strlen(word));
    }

    Tool tool_;
    Way way_;
    std::string name_, host_, pics_, sound_, log_;
    double started_ = 0, firstPicture_ = -1;
    mutable size_t excused_ = 0, timing_ = 0;
    int pid_ = -1;
};

inline size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waits up to the given seconds until the file holds what is asked more than
// `had` times, polling the players meanwhile.
inline bool WaitFor(const std::string &path, const std::string &what, double seconds,
             std::vector<std::unique_ptr<Player>> &players, size_t had = 0)
{
    for (const double until = kes::test::WallSeconds() + seconds; kes::test::WallSeconds() < until; usleep(50 * 1000)) {
        for (auto &p : players)
            p->Poll();
        if (Count(BoxOnLan::Read(path), what) > had)
            return true;
    }
    return false;
}

inline void Play(std::vector<std::unique_ptr<Player>> &players, double seconds)
{
    WaitFor("/dev/null", "never", seconds, players);
}
