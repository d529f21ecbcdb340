// The box's supervision under the box simulator, in a test LAN: linkagent reboots
// the box when it must (a stopped check thread, a broken media path, both in the
// orderly way) and only then (unsupported sources, a slow process listing), and the
// programs it starts again hold none of its descriptors. The receiver on the LAN
// tells which stored picture the box streams.
#include "supervised_box.h"

namespace {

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
// seconds feeding the watchdog, and the box reboots in order. The media checks are
// off (second argument 0), so that only the application check can reboot.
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

// About 75 s. The web server and mediacast are ended; the application check starts
// both again, and neither they nor the web server's own server process hold any of
// linkagent's sockets or files.
TEST_F(SupervisedBox, RestartedProgramsHoldNoneOfLinkagentsDescriptors)
{
    Start({"--seconds", "150", "--agent", "1,0,1,0,3"});
    ASSERT_TRUE(Within(30, [&] { return BootNoticeSent(); })) << Console("linkagent");
    const int init = InitPid();
    ASSERT_GT(init, 0);
    const int firstMediacast = Program(init, "mediacast");
    const int firstBoa = Program(init, "boa");
    ASSERT_GT(firstMediacast, 0);
    ASSERT_GT(firstBoa, 0);
    ASSERT_EQ(kill(firstMediacast, SIGKILL), 0);
    ASSERT_EQ(kill(firstBoa, SIGTERM), 0);

    int mediacast = -1, web = -1;
    ASSERT_TRUE(Within(80, [&] {
        mediacast = Program(init, "mediacast");
        web = Program(init, "boa");
        return mediacast > 0 && mediacast != firstMediacast && web > 0 && web != firstBoa;
    })) << Console("linkagent");
    sleep(3);  // both set up

    const int agent = Program(init, "linkagent");
    ASSERT_GT(agent, 0);
    ASSERT_FALSE(Descriptors(agent).empty());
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
    EXPECT_EQ(Stop(), 0);
}

} // namespace
