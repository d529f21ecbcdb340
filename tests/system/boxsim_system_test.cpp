// The whole box under the box simulator, in a test LAN: it boots and streams,
// reboots on request, on its watchdog and on the reset button, and its supervisor
// starts a streaming application that died again. Peers on the LAN's other host
// judge: tshark decodes the boot notices, GStreamer receives the picture and
// FFmpeg counts the pictures received.
#include "annex_b.h"
#include "box_sim_test.h"
#include "lan_capture.h"
#include "run_command.h"
#include "segments.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kes::test::LanCapture;
using kes::test::ReadText;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;
using kes::test::BootPart;
using kes::test::Within;

namespace {

// The boot notices (control messages of type 2) tshark saw, by arrival time.
std::vector<double> BootNotices(const std::string &capture, const std::string &from)
{
    std::vector<double> at;
    for (const std::string &line : Split(capture, '\n')) {
        std::vector<std::string> f = Split(line, '|');
        if (f.size() >= 3 && f[1] == from && f[2].size() >= 16 && f[2].substr(14, 2) == "02")
            at.push_back(atof(f[0].c_str()));
    }
    return at;
}

// Whether a control message from the box reported the media path running: the
// supervisor found mediacast's pipeline threads in the box's process listing.
bool MediaPathReported(const std::string &capture, const std::string &from)
{
    for (const std::string &line : Split(capture, '\n')) {
        std::vector<std::string> f = Split(line, '|');
        if (f.size() >= 3 && f[1] == from && f[2].size() >= 34 &&
            (strtoul(f[2].substr(30, 4).c_str(), nullptr, 16) & 0x00C8) == 0x00C8)
            return true;
    }
    return false;
}

// The box, with the simulator's log, the boot notices and the boot's IPC
// namespace at hand.
class BoxSim : public kes::test::BoxSimTest {
protected:
    // The time stamp of the simulator's first log line that contains text, or 0.
    double Logged(const std::string &text) const
    {
        for (const std::string &line : Split(Console("boxsim"), '\n'))
            if (line.find(text) != std::string::npos)
                return atof(line.c_str());
        return 0;
    }
    // How many boot notices linkagent sent in that boot.
    int BootNoticesSent(int boot) const
    {
        const std::string log = BootPart(Console("linkagent"), boot);
        int sent = 0;
        for (size_t at = log.find("sendto server boot!"); at != std::string::npos;
             at = log.find("sendto server boot!", at + 1))
            sent++;
        return sent;
    }
    bool BootNoticeSent(int boot) const { return BootNoticesSent(boot) > 0; }
    // Runs body in a thread that joins the IPC namespace of the boot whose init
    // is given, as the box's programs see System V segments; false when it cannot.
    static bool InBootIpc(int init, const std::function<void()> &body)
    {
        bool joined = false;
        std::thread inside([&] {
            std::string ns = "/proc/" + std::to_string(init) + "/ns/ipc";
            int fd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            joined = setns(fd, CLONE_NEWIPC) == 0;
            close(fd);
            if (joined)
                body();
        });
        inside.join();
        return joined;
    }
    // ConfigSegment's text and the time it was made, in the boot's IPC namespace;
    // "" when there is none.
    static std::string ConfigSegmentText(int init, time_t *made)
    {
        std::string text;
        InBootIpc(init, [&] {
            int id = shmget(CONFIG_SHM_KEY, sizeof(ConfigSegment), 0);
            shmid_ds info;
            void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, SHM_RDONLY);
            if (at == reinterpret_cast<void *>(-1) || shmctl(id, IPC_STAT, &info) != 0)
                return;
            const ConfigSegment *segment = static_cast<const ConfigSegment *>(at);
            text.assign(segment->text, strnlen(segment->text, sizeof(segment->text)));
            *made = info.shm_ctime;
            shmdt(at);
        });
        return text;
    }

    // A capture on rx of the control messages that reach the box's default
    // control port, and the fields tshark decodes of it.
    std::unique_ptr<LanCapture> ControlCapture() const
    {
        return std::make_unique<LanCapture>(*lan_, "rx", "udp dst port 2021");
    }
    static std::vector<std::string> ControlFields()
    {
        return {"-T", "fields", "-E", "separator=|", "-e", "frame.time_epoch", "-e", "ip.src",
                "-e", "data.data"};
    }
};

// About 40 s: boot, stream, an infrared code relayed, an orderly reboot, the
// second boot.
TEST_F(BoxSim, BootsStreamsAndRebootsOnRequest)
{
    const int seconds = 36;
    auto tshark = ControlCapture();
    ASSERT_TRUE(tshark->Start()) << tshark->Log();
    // GStreamer's default receive pipeline, the pictures scaled down only to count
    // them; it ends by itself after the given seconds.
    const std::string got = root_ + ".gray", gstLog = root_ + ".gst.log";
    const int receiver = StartGstReceiver(
        *lan_, "rx",
        "-v udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,"
        "encoding-name=H265,payload=97 ! rtph265depay ! h265parse ! avdec_h265 ! videoconvert ! "
        "videoscale ! video/x-raw,format=GRAY8,width=64,height=36 ! filesink location=" + got,
        gstLog, seconds);
    ASSERT_GT(receiver, 0);
    Start({"--seconds", "120"});

    ASSERT_TRUE(Within(25, [&] { return BootNoticeSent(1); })) << Console("linkagent");
    // An infrared code from the LAN reaches the box's serial port.
    const std::string code = root_ + ".ir";
    std::ofstream(code) << "A55A0102\n";
    EXPECT_EQ(lan_->Run("rx", {"timeout", "5", "socat", "-u", "OPEN:" + code,
                               "UDP4-SENDTO:" + lan_->Addr("box") + ":4321"}),
              0);
    remove(code.c_str());
    EXPECT_TRUE(Within(3, [&] {
        return Console("ttyS0").find(" a5 5a 01 02\n") != std::string::npos;
    })) << Console("ttyS0");
    sleep(2);  // pictures on their way
    const int init1 = InitPid();
    ASSERT_GT(init1, 0);
    time_t made1 = 0;
    EXPECT_NE(ConfigSegmentText(init1, &made1).find("\"ip\":\"" + lan_->Addr("box") + "\""),
              std::string::npos);
    // A segment of the test's own in the first boot, which the reboot must clear.
    const key_t probeKey = 0x6b730000 + (getpid() & 0xffff);
    ASSERT_TRUE(InBootIpc(init1, [&] { shmget(probeKey, 64, IPC_CREAT | 0600); }));

    // The box's web page reads the configuration netinit loaded at this boot, and
    // its reboot button reboots the box.
    const std::string cgi = "http://" + lan_->Addr("box") + "/cgi-bin/webconf.cgi?info_select_idx=";
    std::string answer;
    EXPECT_EQ(lan_->Run("rx", {"curl", "-s", "-m", "5", cgi + "0"}, &answer), 0);
    EXPECT_NE(answer.find("\"ip\":\"" + lan_->Addr("box") + "\""), std::string::npos)
        << answer << Console("boa");
    EXPECT_EQ(lan_->Run("rx", {"curl", "-s", "-m", "5", cgi + "8"}, &answer), 0);
    ASSERT_TRUE(Within(10, [&] { return Logged("boot 2") > 0; })) << Console("boxsim");
    const double rebootAt = Logged("reboot (reboot request)");
    EXPECT_GT(rebootAt, 0) << Console("boxsim");
    ASSERT_TRUE(Within(25, [&] { return BootNoticeSent(2); })) << Console("linkagent");
    const int init2 = InitPid();
    ASSERT_GT(init2, 0);
    EXPECT_NE(init2, init1);
    // Fresh System V segments, among them ConfigSegment made again by netinit.
    int probeId = 0;
    ASSERT_TRUE(InBootIpc(init2, [&] { probeId = shmget(probeKey, 64, 0); }));
    EXPECT_EQ(probeId, -1) << "a segment of the first boot survived the reboot";
    time_t made2 = 0;
    EXPECT_NE(ConfigSegmentText(init2, &made2).find("\"ip\":\"" + lan_->Addr("box") + "\""),
              std::string::npos);
    EXPECT_GE(double(made2), double(long(rebootAt)));
    EXPECT_NE(BootPart(Console("netinit"), 2).find("Load Config."), std::string::npos);
    EXPECT_NE(BootPart(Console("mediacast"), 2).find("SDK_004_0311_APP_QX_0A"), std::string::npos)
        << Console("mediacast");
    EXPECT_FALSE(access((root_ + "/.reboot-request").c_str(), F_OK) == 0);

    std::string capture;
    ASSERT_EQ(tshark->Finish(ControlFields(), &capture), 0) << tshark->Log();
    int status = 0;
    waitpid(receiver, &status, 0);
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(Console("boxsim").find("power off"), std::string::npos);

    // One boot notice for each boot, seen on the LAN.
    std::vector<double> notices = BootNotices(capture, lan_->Addr("box"));
    ASSERT_EQ(notices.size(), 2u) << capture << tshark->Log();
    EXPECT_LT(notices[0], rebootAt);
    EXPECT_GT(notices[1], rebootAt);
    // The first process scan of a boot (its first duty pass) finds the stored
    // picture's threads, if mediacast has made them by then.
    EXPECT_TRUE(MediaPathReported(capture, lan_->Addr("box"))) << capture;

    // The receiver decoded the box's pictures (the stored no-signal picture).
    const std::string gst = ReadText(gstLog);
    EXPECT_EQ(DecodedSizes(gst), std::vector<std::string>{"1920,1080"}) << gst;
    struct stat st {};
    EXPECT_GE(stat(got.c_str(), &st) == 0 ? st.st_size / (64 * 36) : 0, 20) << gst;
    remove(got.c_str());
    remove(gstLog.c_str());
}

// What resets a running box, besides a reboot request written by hand.
struct ResetCase {
    const char *name;
    // The trigger, given the test and the boot's init; returns the time it took effect.
    std::function<double(const BoxSim *, int)> trigger;
    const char *reason;
    double minDelay, maxDelay;  // from the trigger's time to the reboot
    const char *markerAfter;    // network-mode marker present after the reboot, or null
};

void PrintTo(const ResetCase &c, std::ostream *out)
{
    *out << c.name;
}

class BoxReset : public BoxSim, public ::testing::WithParamInterface<ResetCase> {
};

// 20 to 30 s each.
TEST_P(BoxReset, RebootsTheBox)
{
    const ResetCase &c = GetParam();
    SCOPED_TRACE(c.name);
    Start({"--seconds", "90"});
    ASSERT_TRUE(Within(25, [&] { return BootNoticeSent(1); })) << Console("linkagent");
    const int init = InitPid();
    ASSERT_GT(init, 0);
    const double at = c.trigger(this, init);
    ASSERT_GT(at, 0);
    ASSERT_TRUE(Within(15, [&] { return Logged("boot 2") > 0; })) << Console("boxsim");
    const double rebootAt = Logged(std::string("reboot (") + c.reason + ")");
    ASSERT_GT(rebootAt, 0) << Console("boxsim");
    EXPECT_GE(rebootAt - at, c.minDelay);
    EXPECT_LE(rebootAt - at, c.maxDelay);
    ASSERT_TRUE(Within(25, [&] { return BootNoticeSent(2); })) << Console("linkagent");
    if (c.markerAfter != nullptr) {
        EXPECT_EQ(access((root_ + "/customer/" + c.markerAfter).c_str(), F_OK), 0);
        EXPECT_NE(BootPart(Console("linkagent"), 2).find("network mod 200"), std::string::npos);
    } else {
        EXPECT_NE(access((root_ + "/customer/network_mod_200.ini").c_str(), F_OK), 0);
    }
    EXPECT_EQ(Stop(), 0);
}

// Holds the box's reset button; the time its press code appears, or 0.
double Press(const BoxSim *t, double seconds, double codeAfter)
{
    const double pressed = WallSeconds();
    if (kes::test::RunCommand({BOXSIM_PROGRAM, "button", t->Root(), std::to_string(seconds)}) != 0)
        return 0;
    return pressed + codeAfter;
}

const ResetCase kResets[] = {
    // The supervisor stops: the reset comes the watchdog's time-out (6 s) after its
    // last feed, the moment the stand-in's state was last written.
    {"watchdog",
     [](const BoxSim *t, int init) {
         int agent = BoxSim::Program(init, "linkagent");
         if (agent <= 0 || kill(agent, SIGSTOP) != 0)
             return 0.0;
         usleep(500 * 1000);
         struct stat st;
         if (stat((t->Root() + "/dev/watchdog").c_str(), &st) != 0)
             return 0.0;
         return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
     },
     "watchdog", 5.95, 7.5, nullptr},  // the log's stamps are cut to milliseconds
    // linkagent polls the button every 500 ms and reboots at once on either code.
    {"short press", [](const BoxSim *t, int) { return Press(t, 1, 1); }, "reboot request", 0, 1.5,
     nullptr},
    {"long press", [](const BoxSim *t, int) { return Press(t, 6, 4.91); }, "reboot request", 0, 1.5,
     "network_mod_200.ini"},
};

INSTANTIATE_TEST_SUITE_P(Causes, BoxReset, ::testing::ValuesIn(kResets),
                         [](const ::testing::TestParamInfo<ResetCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace

namespace {

// The one long scenario, about 75 s: linkagent's application check runs a minute
// after its start, finds mediacast gone and runs the start script, and the LAN
// hears a new boot notice. linkagent runs as shipped: its media checks leave a
// dead application, and its statistics left behind, to the application check.
TEST_F(BoxSim, LinkagentStartsAKilledMediacastAgain)
{
    auto tshark = ControlCapture();
    ASSERT_TRUE(tshark->Start()) << tshark->Log();
    Start({"--seconds", "150"});
    ASSERT_TRUE(Within(25, [&] { return BootNoticeSent(1); })) << Console("linkagent");
    // The check starts the web server before it looks at mediacast; a build
    // without the web server's launcher gets a stand-in that just runs.
    const std::string boa = root_ + "/tmp/app/boa";
    if (access(boa.c_str(), X_OK) != 0) {
        std::ofstream(boa) << "#!/bin/sh\nexec sleep 600\n";
        chmod(boa.c_str(), 0755);
    }
    const int init = InitPid();
    const int first = Program(init, "mediacast");
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const double killedAt = WallSeconds();

    int second = -1;
    ASSERT_TRUE(Within(75, [&] {
        second = Program(init, "mediacast");
        return second > 0 && second != first;
    })) << Console("linkagent");
    const double restartedAt = WallSeconds();
    EXPECT_NE(BootPart(Console("linkagent"), 1).find("check app run tste="), std::string::npos);
    // The start script run, the next pass announces the box again.
    ASSERT_TRUE(Within(25, [&] { return BootNoticesSent(1) >= 2; })) << Console("linkagent");
    std::string capture;
    ASSERT_EQ(tshark->Finish(ControlFields(), &capture), 0) << tshark->Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Logged("reboot ("), 0) << Console("boxsim");

    // The first boot notice, then a new one once the application runs again.
    std::vector<double> notices = BootNotices(capture, lan_->Addr("box"));
    ASSERT_EQ(notices.size(), 2u) << capture << tshark->Log();
    EXPECT_LT(notices[0], killedAt);
    EXPECT_GT(notices[1], restartedAt - 3);
}

} // namespace
