// The box's supervision under the box simulator, in a test LAN: linkagent reboots
// the box when it must (a stopped check thread, a broken media path, both in the
// orderly way) and only then (unsupported sources, a slow process listing), and the
// programs it starts again hold none of its descriptors. The receiver on the LAN
// tells which stored picture the box streams.
#include "annex_b.h"
#include "supervised_box.h"

#include <random>

namespace {

using kes::test::DescriptorTarget;
using kes::test::Descriptors;
using kes::test::Occurrences;
using kes::test::ReadText;
using kes::test::SharedOpenFiles;
using kes::test::SupervisedBox;
using kes::test::Within;

// About 2.5 minutes. Each call of the box's pstree takes half a second more, and
// sources whose modes the box does not stream are plugged in: 1024x600 twice, with
// an unplug between, then 800x600 for two minutes. The receiver sees the
// unsupported picture each time, and the box never reboots.
TEST_F(SupervisedBox, UnsupportedSourcesOnASlowProcessListNeverRebootTheBox)
{
    StandIn("pstree", "echo x >> \"$0.calls\"\nsleep 0.5\nexec /usr/bin/pstree \"$@\"\n");
    Start({"--seconds", "300"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    EXPECT_EQ(StoredPictureSeen(), "No signal");

    // The receiver's view, looked at until it shows the picture (a look takes 4 s).
    auto Shows = [&](const std::string &picture) {
        return Within(12, [&] { return StoredPictureSeen() == picture; });
    };
    for (int plug = 1; plug <= 2; plug++) {
        SCOPED_TRACE("1024x600, plug " + std::to_string(plug));
        ASSERT_EQ(Hdmi({"plug", "1024x600@60"}), 0);
        ASSERT_TRUE(Shows("Unsupported signal")) << ReadText(root_ + "/customer/debug_log_0.txt");
        ASSERT_EQ(Hdmi({"unplug"}), 0);
        ASSERT_TRUE(Shows("No signal"));
    }
    ASSERT_EQ(Hdmi({"plug", "800x600@60"}), 0);
    ASSERT_TRUE(Shows("Unsupported signal"));
    EXPECT_FALSE(Within(120, [&] { return Rebooted(); })) << Console("boxsim")
                                                          << Console("linkagent");
    EXPECT_EQ(StoredPictureSeen(), "Unsupported signal");
    // The slow listing was what linkagent read all along: two calls per check pass.
    EXPECT_GT(Occurrences(ReadText(bin_ + "/pstree.calls"), "x"), 100);
    EXPECT_EQ(Console("linkagent").find("so be system reboot"), std::string::npos);
    EXPECT_EQ(Stop(), 0);
}

// About 30 s. The check thread hangs in its first look at the sensor table: the
// main loop takes it for dead within a few seconds and reboots the box through
// its request, not its watchdog.
TEST_F(SupervisedBox, AStoppedCheckThreadRebootsTheBox)
{
    StandIn("cat", "case \"$*\" in *mi_sensor0*) exec sleep 3600 ;; esac\nexec /usr/bin/cat \"$@\"\n");
    Start({"--seconds", "120"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    ASSERT_TRUE(Within(20, [&] { return Rebooted(); })) << Console("linkagent");
    EXPECT_TRUE(Rebooted("reboot request")) << Console("boxsim");
    EXPECT_NE(Console("linkagent").find("tv_before - tv_before_vif > 2   ERROE!!!  so be system reboot"),
              std::string::npos);
    EXPECT_EQ(Stop(), 0);
}

// About 85 s. The box's listing shows mediacast without its media threads: the
// application check, a minute after start, announces the reboot, waits its ten
// seconds feeding the watchdog, and the box reboots in order. Media checks off (second
// argument 0): they read the renamed threads too and would reboot for them first.
TEST_F(SupervisedBox, AMediaPathRebootIsOrderly)
{
    StandIn("pstree", "/usr/bin/pstree \"$@\" | sed 's/FILE_OUT_/FILE_GONE/g; s/VENC_OUT_/VENC_GONE/g'\n");
    Start({"--seconds", "150", "--agent", "1,0,1,0,3"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    ASSERT_TRUE(Within(100, [&] { return Rebooted(); })) << Console("linkagent");
    EXPECT_TRUE(Rebooted("reboot request")) << Console("boxsim");
    EXPECT_FALSE(Rebooted("watchdog")) << Console("boxsim");
    EXPECT_NE(Console("linkagent").find("mediacast media run is failed, stat=11, so reboot time 10S"),
              std::string::npos)
        << Console("linkagent");
    EXPECT_EQ(Stop(), 0);
}

// About 2 minutes, with linkagent's default arguments. The web server and
// mediacast die by SIGKILL; the application check starts both again: the page
// answers, the receiver sees the stream, and neither they nor the web server's own
// server process hold any of linkagent's sockets or files. Then linkagent dies by
// SIGKILL: its watchdog, no longer fed, resets the box, which serves again.
TEST_F(SupervisedBox, KilledProgramsComeBackServing)
{
    Start({"--seconds", "200"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    const std::string page = "http://" + lan_->Addr("box") + "/cgi-bin/webconf.cgi?info_select_idx=0";
    auto PageAnswers = [&] {
        std::string answer;
        return lan_->Run("rx", {"curl", "-s", "-f", "-m", "5", page}, &answer) == 0 &&
               answer.find("\"ip\"") != std::string::npos;
    };
    ASSERT_TRUE(PageAnswers()) << Console("boa");
    const int init = InitPid();
    ASSERT_GT(init, 0);
    const int firstMediacast = Program(init, "mediacast");
    const int firstBoa = Program(init, "boa");
    ASSERT_GT(firstMediacast, 0);
    ASSERT_GT(firstBoa, 0);
    ASSERT_EQ(kill(firstMediacast, SIGKILL), 0);
    ASSERT_EQ(kill(firstBoa, SIGKILL), 0);

    int mediacast = -1, web = -1;
    ASSERT_TRUE(Within(80, [&] {
        mediacast = Program(init, "mediacast");
        web = Program(init, "boa");
        return mediacast > 0 && mediacast != firstMediacast && web > 0 && web != firstBoa;
    })) << Console("linkagent");
    EXPECT_NE(Console("linkagent").find("check app run tste="), std::string::npos);
    EXPECT_TRUE(Within(15, PageAnswers)) << ReadText(root_ + "/tmp/boa.log");
    EXPECT_EQ(ReadText(root_ + "/tmp/boa.log").find("Address already in use"), std::string::npos);
    EXPECT_EQ(StoredPictureSeen(), "No signal");

    const int agent = Program(init, "linkagent");
    ASSERT_GT(agent, 0);
    ASSERT_FALSE(Descriptors(agent).empty());
    // What the box started carries its standard input, /dev/null, as 0 only.
    for (int fd : Descriptors(agent))
        EXPECT_NE(DescriptorTarget(agent, fd), "/dev/null") << "linkagent's " << fd;
    std::vector<int> restarted = {mediacast, web};
    const int server = Program(web, "busybox");
    if (server > 0)
        restarted.push_back(server);
    for (int pid : restarted) {
        EXPECT_FALSE(pid == mediacast && Descriptors(pid).empty()) << "mediacast " << pid << " has no files";
        const std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
        for (const std::string &fd : SharedOpenFiles(pid, agent))
            ADD_FAILURE() << name.substr(0, name.find('\n')) << " " << pid << " holds linkagent's " << fd;
    }
    EXPECT_FALSE(Rebooted()) << Console("boxsim");

    ASSERT_EQ(kill(agent, SIGKILL), 0);
    ASSERT_TRUE(Within(20, [&] { return Rebooted(); })) << Console("boxsim");
    EXPECT_TRUE(Rebooted("watchdog")) << Console("boxsim");
    ASSERT_TRUE(Within(40, [&] {
        const std::string log = Console("linkagent");
        const size_t boot2 = log.find("--- boot 2 ---");
        return boot2 != std::string::npos && log.find("sendto server boot!", boot2) != std::string::npos;
    })) << Console("linkagent");
    EXPECT_TRUE(Within(15, PageAnswers)) << Console("boa");
    EXPECT_EQ(StoredPictureSeen(), "No signal");
    EXPECT_EQ(Stop(), 0);
}

// About 3 minutes, linkagent as shipped. 40 changes of the HDMI source (plugs,
// resizes and unplugs) at random intervals of 2 to 4 s, with a player on the LAN:
// the box never reboots and the player decodes all along. Then a capture that
// stays stopped: the box reboots in order for it.
TEST_F(SupervisedBox, SourceChangesNeverRebootTheBoxALastingCaptureFaultDoes)
{
    Start({"--seconds", "300"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    const std::string got = root_ + "-rx.gray", log = root_ + "-rx.log";
    const int rx = StartGstReceiver(
        *lan_, "rx",
        "udpsrc port=6254 caps=application/x-rtp,media=video,clock-rate=90000,"
        "encoding-name=H265,payload=97 ! rtph265depay ! h265parse ! avdec_h265 ! videoconvert ! "
        "videoscale ! video/x-raw,format=GRAY8,width=64,height=36 ! filesink location=" + got,
        log, 260);
    ASSERT_GT(rx, 0);
    auto Decoded = [&] {
        struct stat st {};
        return stat(got.c_str(), &st) == 0 ? st.st_size : 0;
    };

    const unsigned seed = (unsigned)time(nullptr);
    printf("source changes from seed %u\n", seed);
    std::mt19937 random(seed);
    const std::vector<std::string> changes[] = {
        {"plug", "1280x720@30"}, {"plug", "1920x1080@30"}, {"unplug"}};
    size_t last = 2;
    std::vector<off_t> decoded;
    for (int i = 0; i < 40; i++) {
        size_t next = (last + 1 + random() % 2) % 3;
        SCOPED_TRACE("change " + std::to_string(i));
        ASSERT_EQ(Hdmi(changes[next]), 0);
        last = next;
        usleep((useconds_t)(2000 + random() % 2001) * 1000);
        decoded.push_back(Decoded());
    }
    EXPECT_FALSE(Rebooted()) << Console("boxsim") << Console("linkagent");
    // Pictures all along: more decoded over every four changes (8 to 16 s).
    for (size_t i = 4; i < decoded.size(); i++)
        EXPECT_GT(decoded[i], decoded[i - 4]) << "no picture decoded between changes " << i - 4 << " and " << i;
    StopGstReceiver(rx);
    EXPECT_EQ(ReadText(log).find("ERROR"), std::string::npos) << ReadText(log);
    remove(got.c_str());
    remove(log.c_str());

    // A capture that stops for good: five failed readings in a row, then a reboot.
    ASSERT_EQ(Hdmi({"plug", "1280x720@30"}), 0);
    sleep(6);
    ASSERT_EQ(Hdmi({"set", "fault_capture_stopped=1"}), 0);
    ASSERT_TRUE(Within(40, [&] { return Rebooted(); })) << Console("linkagent");
    EXPECT_TRUE(Rebooted("reboot request")) << Console("boxsim");
    const std::string agent = Console("linkagent") + ReadText(root_ + "/customer/debug_log_1.txt");
    EXPECT_TRUE(agent.find("get vif start is failed count > 5 so reboot") != std::string::npos ||
                agent.find("so reboot time") != std::string::npos)
        << agent;
    EXPECT_EQ(Stop(), 0);
}

} // namespace
