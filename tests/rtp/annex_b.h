// Test helpers around real RTP receivers: splitting encoded test streams the way
// the encoder hands them over (rtp_replay's cut), and GStreamer and FFmpeg receivers on a test LAN host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "access_units.h"
#include "capture_fields.h"
#include "run_command.h"
#include "test_lan.h"

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream cut into frames as the encoder hands them over.
inline std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t> &es, bool hevc)
{
    std::vector<std::vector<uint8_t>> units;
    for (const AccessUnit &unit : SplitAccessUnits(es, hevc))
        units.emplace_back(es.begin() + long(unit.offset), es.begin() + long(unit.offset + unit.length));
    return units;
}

// The MD5 of every picture FFmpeg decodes from the file (after the options).
inline std::vector<std::string> FrameHashes(const std::string &path,
                                            const std::vector<std::string> &options = {})
{
    std::vector<std::string> command = {"ffmpeg", "-v", "error"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"-i", path, "-f", "framemd5", "-"});
    std::string out;
    kes::test::RunCommand(command, &out);
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// The same for a file of raw I420 pictures of the size ("640x360").
inline std::vector<std::string> RawFrameHashes(const std::string &path, const std::string &size)
{
    return FrameHashes(path, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size});
}

// A stream sent to a decoding receiver carries a few pictures more than are
// compared: a decoder hands over its last pictures only when the stream ends, and on
// a busy machine a receiver may be stopped before it gets there. The first count
// pictures decoded must be the first count sent.
inline void ExpectFirstPicturesDecoded(const std::vector<std::string> &have,
                                       const std::vector<std::string> &want, size_t count)
{
    ASSERT_GE(want.size(), count);
    EXPECT_GE(have.size(), count) << "decoded " << have.size() << " of the first " << count;
    const size_t n = std::min(have.size(), count);
    EXPECT_EQ(std::vector<std::string>(have.begin(), have.begin() + long(n)),
              std::vector<std::string>(want.begin(), want.begin() + long(n)))
        << "the pictures decoded on the LAN differ from those sent";
}

// Starts a GStreamer pipeline on host (ended by SIGINT, so that it finishes its
// file; in any case after the given seconds), its output in log, and waits until it plays: on
// a loaded machine a receiver can take seconds to get there, and what is sent
// before is lost.
inline int StartGstReceiver(const kes::test::TestLan &lan, const std::string &host,
                            const std::string &pipeline, const std::string &log,
                            int seconds = 60)
{
    // A machine busy with many tests may take a while to start GStreamer; what is
    // sent before it listens is lost, so a receiver that never got going is said.
    // GST_DEBUG: the log also holds the decoder's errors (GStreamer shows none of
    // libav's messages without it). chrt: a player is a machine of its own, which
    // the simulated box's encoders and the other tests on the same processors must
    // not starve (a nice value counts only within the test's own session).
    int pid = lan.Spawn(host, {"chrt", "-r", "10", "env", "GST_DEBUG=libav:1", "timeout", "-s",
                               "INT", std::to_string(seconds), "sh", "-c",
                               "exec gst-launch-1.0 -e " + pipeline + " >" + log + " 2>&1"});
    std::string text;
    for (int i = 0; i < 600 && pid > 0; ++i) {
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.find("Setting pipeline to PLAYING") != std::string::npos)
            break;
        usleep(50 * 1000);
    }
    if (text.find("Setting pipeline to PLAYING") == std::string::npos)
        ADD_FAILURE() << "the receiver did not start playing:\n" << text;
    usleep(200 * 1000);   // from asking for PLAYING to playing
    return pid;
}

// The sizes of the pictures a GStreamer receiver's decoder (avdec_*) handed on,
// as "W,H" in order, consecutive equal sizes folded into one: from the caps that
// gst-launch -v prints each time the decoder's output changes.
inline std::vector<std::string> DecodedSizes(const std::string &log)
{
    std::vector<std::string> runs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t caps = line.find(".GstPad:src: caps = video/x-raw");
        if (caps == std::string::npos || line.rfind("/avdec_", caps) == std::string::npos)
            continue;
        unsigned w = 0, h = 0;
        const size_t width = line.find("width=(int)", caps), height = line.find("height=(int)", caps);
        if (width == std::string::npos || height == std::string::npos ||
            sscanf(line.c_str() + width, "width=(int)%u", &w) != 1 ||
            sscanf(line.c_str() + height, "height=(int)%u", &h) != 1)
            continue;
        const std::string size = std::to_string(w) + "," + std::to_string(h);
        if (runs.empty() || runs.back() != size)
            runs.push_back(size);
    }
    return runs;
}

// Lets the receiver drain, ends it and waits for it to finish its file. A receiver
// that decodes into a file of known size has drained once the file holds that many
// bytes or has stopped growing for two seconds (a decoder hands its last pictures
// over only at the end of the stream), at most 30 s on a busy machine; otherwise it
// is given half a second.
inline void StopGstReceiver(int pid, const std::string &file = "", off_t bytes = 0)
{
    ASSERT_GT(pid, 0);
    struct stat st {};
    off_t seen = -1;
    for (int i = 0, still = 0; !file.empty() && i < 600 && still < 40; ++i) {
        const off_t now = stat(file.c_str(), &st) == 0 ? st.st_size : 0;
        if (now >= bytes)
            break;
        still = now == seen ? still + 1 : 0;
        seen = now;
        usleep(50 * 1000);
    }
    if (file.empty())
        usleep(500 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the receiver did not finish";
}

// FFmpeg on a test LAN host playing a stream from a session description, typed as
// its users type it, the decoded pictures scaled to width x height gray into a
// file (only to count them). FFmpeg's messages carry no time, so each line is
// stamped with the wall time it came at, to place a decoder error against what
// the test did meanwhile. Ended as a user ends it, with Ctrl-C (Stop).
class FfmpegPlayer {
public:
    struct Line {
        double at;   // wall clock (kes::test::WallSeconds)
        std::string text;
    };

    // Starts it and waits, up to a minute on a busy machine, until it listens on
    // the UDP port; fifo: a path for its messages to come through.
    FfmpegPlayer(const kes::test::TestLan &lan, const std::string &host, const std::string &sdp,
                 int port, int width, int height, const std::string &out,
                 const std::string &fifo)
        : out_(out), fifo_(fifo)
    {
        if (mkfifo(fifo_.c_str(), 0600) != 0)
            return;
        reader_ = std::thread([this] { Read(); });
        // An ordinary priority, unlike StartGstReceiver's: FFmpeg reads the socket in
        // a thread of its own into a buffer of its own, which keeps up while it
        // decodes; a real-time decoder would take the processors from the
        // simulated box's encoders beside it, whose supervision then reboots it.
        pid_ = lan.Spawn(host, {"sh", "-c",
                                "exec ffmpeg -nostdin -protocol_whitelist file,udp,rtp -i \"$1\" "
                                "-vf scale=" + std::to_string(width) + ":" +
                                    std::to_string(height) +
                                    ",format=gray -fps_mode passthrough -f rawvideo -y \"$2\" "
                                    "2>\"$3\"",
                                "sh", sdp, out_, fifo_});
        const std::string filter = "sport = :" + std::to_string(port);
        std::string bound;
        for (const double until = kes::test::WallSeconds() + 60;
             pid_ > 0 && kes::test::WallSeconds() < until; usleep(100 * 1000))
            if (lan.Run(host, {"ss", "-Huln", filter}, &bound) == 0 && !bound.empty()) {
                listening_ = true;
                break;
            }
    }
    ~FfmpegPlayer()
    {
        if (pid_ > 0)
            Stop(0);
        Unblock();
        if (reader_.joinable())
            reader_.join();
        remove(fifo_.c_str());
    }
    FfmpegPlayer(const FfmpegPlayer &) = delete;
    FfmpegPlayer &operator=(const FfmpegPlayer &) = delete;

    bool ok() const { return listening_; }
    // Lets it drain (until the file holds the bytes or stops growing) and ends it.
    void Stop(off_t bytes)
    {
        StopGstReceiver(pid_, out_, bytes);
        pid_ = -1;
        Unblock();
        if (reader_.joinable())
            reader_.join();
    }
    // Its messages so far, one a line (a progress line ended by a carriage return
    // counts as one).
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The same as text, each line after its wall time.
    std::string Log() const
    {
        std::string text;
        char at[32];
        for (const Line &line : Lines()) {
            snprintf(at, sizeof at, "%.3f ", line.at);
            text += at + line.text + "\n";
        }
        return text;
    }

private:
    void Read()
    {
        const int fd = open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);   // until FFmpeg opens it
        if (fd < 0)
            return;
        std::string line;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            const double at = kes::test::WallSeconds();
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n' && buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                if (line.empty())
                    continue;
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back({at, line});
                line.clear();
            }
        }
        close(fd);
    }
    // A reader still waiting for FFmpeg, which never came, is let go.
    void Unblock() const
    {
        const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
    }

    std::string out_, fifo_;
    int pid_ = -1;
    bool listening_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};
