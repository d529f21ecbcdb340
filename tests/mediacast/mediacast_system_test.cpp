// mediacast as the box runs it: its own pipeline description and stored streams in
// a box root, its process on the box of a test LAN with an IPC namespace of its
// own, and GStreamer on another host of the LAN receiving what it streams. The
// picture sizes FFmpeg decodes from the received stream tell the stored pictures
// (1920x1080) from the live HDMI picture (the source's own size).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annex_b.h"
#include "run_command.h"
#include "temp_box_root.h"
#include "test_lan.h"

namespace {

using kes::test::RunCommand;
using kes::test::TestLan;

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

TEST(MediacastSystem, SwitchesBetweenStoredAndLivePicture)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    TempBoxRoot box;
    FillBoxRoot(box);
    const std::string got = box.Path("/received/got.hevc");

    TestLan lan({"box", "rx"});
    ASSERT_TRUE(lan.ok());
    int receiver = StartGstReceiver(
        lan, "rx",
        "udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,"
        "encoding-name=H265,payload=97 ! rtph265depay ! h265parse ! video/x-h265,"
        "stream-format=byte-stream,alignment=au ! filesink location=" + got,
        box.Path("/received/gst.log"));
    ASSERT_GT(receiver, 0);

    int app = lan.Spawn("box", {"env", "BOX_ROOT=" + box.Root(), "unshare", "--ipc",
                                MEDIACAST_BIN, "/tmp/app/2M_AUDIO.ini"});
    ASSERT_GT(app, 0);
    auto hdmi = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv = {HDMI_SOURCE_BIN, "-r", box.Root()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    };
    sleep(4);
    EXPECT_EQ(hdmi({"plug", "1280x720@30"}), 0);
    sleep(5);
    EXPECT_EQ(hdmi({"unplug"}), 0);
    sleep(4);

    kill(app, SIGTERM);
    EXPECT_EQ(WaitExit(app, 5000), 0);
    StopGstReceiver(receiver);

    const std::vector<std::string> want = {"1920,1080", "1280,720", "1920,1080"};
    EXPECT_EQ(SizeRuns(got), want) << "the pictures received on the LAN";
    std::string log = box.Read("/customer/debug_log_0.txt");
    EXPECT_NE(log.find("get signal is 15,so deinit and destyoy obj!!!!"), std::string::npos)
        << log;
    EXPECT_NE(log.find("---res is 1280 X 720---"), std::string::npos) << log;
    EXPECT_EQ(box.Read("/customer/device_config.ini"), "{\"version\":\"V1.0_H0A_A00\"}");
}

} // namespace
