// mediacast as the box runs it: its own pipeline description and stored streams in
// a box root, its process on the box of a test LAN with an IPC namespace of its
// own, and GStreamer on another host of the LAN receiving what it streams. The
// picture sizes FFmpeg decodes from the received stream tell the stored pictures
// (1920x1080) from the live HDMI picture (the source's own size).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annex_b.h"
#include "box_process.h"
#include "thread_names.h"
#include "own_namespace.h"
#include "segments.h"
#include "run_command.h"
#include "temp_box_root.h"
#include "test_lan.h"

namespace {

using kes::test::ReadText;
using kes::test::RunCommand;
using kes::test::TestLan;

// The box root as the box ships it, with an empty debug log to write into.
void FillBoxRoot(const TempBoxRoot &box)
{
    box.Write("/.box-root", "");
    box.Write("/tmp/app/2M_AUDIO.ini", ReadText(PIPELINE_INI));
    for (const char *name : {"no_signal.stream", "unsupported_signal.stream"})
        box.Write(std::string("/customer/") + name,
                  ReadText(std::string(STORED_STREAM_DIR) + "/" + name));
    box.Write("/customer/dev_port_config.ini",
              "{\"dev_config\":{\"server_port\":\"6252--6257\",\"client_port\":\"6254--6259\"}}");
    box.Write("/customer/device_config.ini", "{\"version\":\"V1.0_H00_A00\"}");
    box.Write("/customer/debug_log_0.txt", "");
}

// The sizes of the decoded pictures, consecutive equal sizes folded into one.
std::vector<std::string> SizeRuns(const std::string &stream)
{
    std::string out;
    RunCommand({"ffprobe", "-v", "error", "-show_entries", "frame=width,height", "-of",
                "csv=p=0", stream},
               &out);
    std::vector<std::string> runs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (runs.empty() || runs.back() != line)
            runs.push_back(line);
    }
    return runs;
}

int WaitExit(int pid, int timeoutMs)
{
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Asks done() every half second until it says yes or the time is up. The tests
// wait for what the box does rather than sleep a fixed time: a busy machine may
// take several times as long for a start or a switch.
template <class Done>
bool WaitUntil(Done done, int seconds = 120)
{
    for (int waited = 0; waited < seconds * 2; ++waited) {
        if (done())
            return true;
        usleep(500 * 1000);
    }
    return done();
}

// The box root, a LAN of the box and a receiver, and mediacast running on the box;
// SIGTERM and the receiver's end come with Finish.
class BoxRun {
public:
    // ownIpc: mediacast gets an IPC namespace of its own; else it shares the test's.
    // args: after the pipeline description.
    explicit BoxRun(bool ownIpc, const std::vector<std::string> &args = {})
        : lan_({"box", "rx"})
    {
        FillBoxRoot(box_);
        got_ = box_.Path("/received/got.ts");
        if (!lan_.ok() || lan_.SetRate("box", kes::test::kBoxLineRate) != 0)
            return;
        // GStreamer records the broadcast the way its users record one, into a
        // transport stream, which FFmpeg decodes while it grows.
        receiver_ = StartGstReceiver(
            lan_, "rx",
            "udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,"
            "encoding-name=H265,payload=97 ! rtph265depay ! h265parse ! mpegtsmux ! "
            "filesink location=" + got_,
            box_.Path("/received/gst.log"));
        std::vector<std::string> argv = {"env", "BOX_ROOT=" + box_.Root()};
        if (ownIpc)
            argv.insert(argv.end(), {"unshare", "--ipc"});
        argv.insert(argv.end(), {MEDIACAST_BIN, "/tmp/app/2M_AUDIO.ini"});
        argv.insert(argv.end(), args.begin(), args.end());
        app_ = lan_.Spawn("box", argv);
    }
    bool ok() const { return lan_.ok() && receiver_ > 0 && app_ > 0; }

    int Hdmi(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {HDMI_SOURCE_BIN, "-r", box_.Root()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    }
    // SIGTERM to mediacast; its exit status, or -1.
    int Finish()
    {
        kill(app_, SIGTERM);
        int status = WaitExit(app_, 5000);
        StopGstReceiver(receiver_);
        return status;
    }
    const TempBoxRoot &Box() const { return box_; }
    // mediacast's pid, or -1 while none runs in the box root.
    int Mediacast() const { return kes::test::BoxProcess(box_.Root(), "mediacast"); }
    // Whether its threads include every one of names, within a generous bound.
    bool WaitForThreads(const std::vector<std::string> &names) const
    {
        return WaitUntil([&] {
            const std::vector<std::string> have = kes::test::ThreadNamesOf(std::to_string(Mediacast()));
            // The kernel keeps 15 characters of a thread's name.
            return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
                return std::find(have.begin(), have.end(), name.substr(0, 15)) != have.end();
            });
        }, 30);
    }
    std::string Threads() const
    {
        std::string text = std::to_string(Mediacast()) + ":";
        for (const std::string &name : kes::test::ThreadNamesOf(std::to_string(Mediacast())))
            text += " " + name;
        return text;
    }
    std::vector<std::string> ReceivedSizes() const { return SizeRuns(got_); }
    bool Logged(const std::string &line) const
    {
        return box_.Read("/customer/debug_log_0.txt").find(line) != std::string::npos;
    }
    // Waits until the receiver has decoded pictures of these sizes, in this order.
    bool WaitForSizes(const std::vector<std::string> &sizes) const
    {
        return WaitUntil([&] { return ReceivedSizes() == sizes; });
    }
    bool WaitForLog(const std::string &line) const
    {
        return WaitUntil([&] { return Logged(line); });
    }
    // The received pictures, and those of them without the live test picture's
    // stamp, as the receiver's view tells them at 1920x1080.
    bool CountStamps(unsigned *pictures, unsigned *unstamped) const
    {
        std::string out;
        RunCommand({"sh", "-c",
                    "ffmpeg -v error -i \"$1\" -f rawvideo -pix_fmt gray - | \"$2\" 1920x1080 --quiet",
                    "sh", got_, STREAM_VIEW_BIN},
                   &out);
        return sscanf(out.c_str(), "%u pictures, %u without a stamp", pictures, unstamped) == 2;
    }

private:
    TempBoxRoot box_;
    TestLan lan_;
    std::string got_;
    int receiver_ = -1;
    int app_ = -1;
};

TEST(MediacastSystem, SwitchesBetweenStoredAndLivePicture)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    BoxRun run(true);
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run.WaitForSizes({"1920,1080"})) << "no stored picture";
    // The box's pipeline description gives the threads the names by which
    // linkagent's supervision and the web page know what the box sends.
    const int pid = run.Mediacast();
    EXPECT_TRUE(run.WaitForThreads({kStoredPictureThreads[0], kRtpVideoThread, kRtpAudioThread, kRtspThread})) << run.Threads();
    EXPECT_EQ(run.Hdmi({"plug", "1280x720@30"}), 0);
    EXPECT_TRUE(run.WaitForSizes({"1920,1080", "1280,720"})) << "no live picture";
    EXPECT_TRUE(run.WaitForThreads({kLivePictureThread, kRtpVideoThread}));
    EXPECT_EQ(run.Hdmi({"unplug"}), 0);
    const std::vector<std::string> want = {"1920,1080", "1280,720", "1920,1080"};
    EXPECT_TRUE(run.WaitForSizes(want)) << "no stored picture after the unplug";
    EXPECT_TRUE(run.WaitForThreads({kStoredPictureThreads[0]}));
    EXPECT_EQ(run.Mediacast(), pid) << "mediacast is not the process that started";
    EXPECT_EQ(run.Finish(), 0);

    EXPECT_EQ(run.ReceivedSizes(), want) << "the pictures received on the LAN";
    std::string log = run.Box().Read("/customer/debug_log_0.txt");
    EXPECT_NE(log.find("get signal is 15,so deinit and destyoy obj!!!!"), std::string::npos)
        << log;
    EXPECT_NE(log.find("---res is 1280 X 720---"), std::string::npos) << log;
    EXPECT_EQ(run.Box().Read("/customer/device_config.ini"), "{\"version\":\"V1.0_H0A_A00\"}");
}

// An unsupported source first, then an accepted size: the live picture starts one
// pass later, the HDCP status is published, and SIGTERM while live ends cleanly.
TEST(MediacastSystem, UnsupportedSourceThenLiveWithHdcp)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    InOwnNamespaces(CLONE_NEWIPC, [] {
        BoxRun run(false);
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.WaitForSizes({"1920,1080"})) << "no stored picture";
        EXPECT_EQ(run.Hdmi({"plug", "800x600@30", "hdcp=1"}), 0);
        EXPECT_TRUE(run.WaitForLog("---select res is failed,800 X 600---"));
        // The box knows the size as unsupported from its next pass of the source on
        // (half a second later), which writes nothing: give it a few passes.
        sleep(3);
        EXPECT_EQ(run.Hdmi({"plug", "1280x720@30", "hdcp=1"}), 0);
        EXPECT_TRUE(run.WaitForSizes({"1920,1080", "1280,720"})) << "no live picture";

        HdcpStatusSegment *hdcp = HdcpStatusSegmentAttach();
        ASSERT_NE(hdcp, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return hdcp->status == 1 && hdcp->changed == 1; }, 10))
            << "status " << int(hdcp->status) << ", changed " << int(hdcp->changed);
        SegmentDetach(hdcp);
        EXPECT_EQ(run.Finish(), 0);

        const std::vector<std::string> want = {"1920,1080", "1280,720"};
        EXPECT_EQ(run.ReceivedSizes(), want) << "the pictures received on the LAN";
        std::string log = run.Box().Read("/customer/debug_log_0.txt");
        for (const char *line : {"---select res is failed,800 X 600---",
                                 "---check res is error! last singnal is nosignal---",
                                 "---check res is ok, last signed is not supported ---",
                                 "---res is 1280 X 720---"})
            EXPECT_NE(log.find(line), std::string::npos) << line;
    });
}

// A size the bridge does not know re-initialises it and plays the unsupported
// picture; a live source changing to another accepted size is re-encoded at it.
TEST(MediacastSystem, UnknownSizeThenLiveResize)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    BoxRun run(true);
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run.WaitForSizes({"1920,1080"})) << "no stored picture";
    EXPECT_EQ(run.Hdmi({"plug", "1024x600@30"}), 0);
    EXPECT_TRUE(run.WaitForLog("---select res is failed,1024 X 600---"));
    EXPECT_EQ(run.Hdmi({"plug", "1280x720@30"}), 0);
    EXPECT_TRUE(run.WaitForSizes({"1920,1080", "1280,720"})) << "no live picture";
    EXPECT_EQ(run.Hdmi({"plug", "1024x768@30"}), 0);
    const std::vector<std::string> want = {"1920,1080", "1280,720", "1024,768"};
    EXPECT_TRUE(run.WaitForSizes(want)) << "no picture at the new size";
    EXPECT_EQ(run.Finish(), 0);

    EXPECT_EQ(run.ReceivedSizes(), want) << "the pictures received on the LAN";
    std::string log = run.Box().Read("/customer/debug_log_0.txt");
    for (const char *line : {"---select res is failed,1024 X 600---",
                             "---select res is ok,1024 X 768---"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Start-up failures end the program with status 255; the version is stamped first.
TEST(MediacastSystem, StartUpFailures)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *said;  // on the console or in the debug log
    };
    const Case cases[] = {
        {"no pipeline description", {}, "Usage: ./mediacast xxx_ini_path"},
        {"a description that cannot be read", {"/tmp/app/missing.ini"}, "Obj error!"},
    };
    for (const Case &c : cases) {
        TempBoxRoot box;
        FillBoxRoot(box);
        std::vector<std::string> argv = {"env", "BOX_ROOT=" + box.Root(), "unshare", "--ipc",
                                         MEDIACAST_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunCommand(argv, &out), 255) << c.what;
        EXPECT_NE((out + box.Read("/customer/debug_log_0.txt")).find(c.said), std::string::npos)
            << c.what << ": " << out;
        EXPECT_EQ(box.Read("/customer/device_config.ini"), "{\"version\":\"V1.0_H0A_A00\"}")
            << c.what;
    }
}

// With the fixed-resolution flag the live picture keeps the description's size:
// the receiver sees 1920x1080 throughout, the live part carrying the test
// picture's stamps.
TEST(MediacastSystem, FixedResolutionKeepsTheDescribedSize)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    BoxRun run(true, {"-", "1"});
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run.WaitForSizes({"1920,1080"})) << "no stored picture";
    EXPECT_EQ(run.Hdmi({"plug", "1280x720@30"}), 0);
    EXPECT_TRUE(run.WaitForLog("---res is 1280 X 720---"));
    unsigned pictures = 0, unstamped = 0;
    EXPECT_TRUE(WaitUntil([&] { return run.CountStamps(&pictures, &unstamped) && pictures - unstamped > 30; }))
        << "live pictures: " << pictures - unstamped;
    EXPECT_EQ(run.Finish(), 0);

    EXPECT_EQ(run.ReceivedSizes(), std::vector<std::string>{"1920,1080"});
    ASSERT_TRUE(run.CountStamps(&pictures, &unstamped));
    EXPECT_GT(unstamped, 0u) << "no stored picture before the source came";
    EXPECT_GT(pictures - unstamped, 30u) << "no live picture after it";
    std::string log = run.Box().Read("/customer/debug_log_0.txt");
    EXPECT_NE(log.find("on res 1080p flg=1"), std::string::npos);
    EXPECT_NE(log.find("---res is 1280 X 720---"), std::string::npos);
}

} // namespace
