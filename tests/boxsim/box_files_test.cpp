// The box root the simulator makes from a build's parts, and what a reboot clears.
#include "board.h"
#include "box_files.h"
#include "file_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// The shipped configuration, already in the compact one-line form that the tests compare as an
// exact string, so key order and spacing matter. Its ip, gateway, mac and tx_ip differ from lan_
// below. The version, stream_id, network_mod and resolution values must come through unchanged.
const char kConfig[] = "{\"version\":\"V1.0_H00_A00\",\"devicetype\":\"T\",\"netinfo\":{\"ip\":"
                       "\"192.168.1.50\",\"netmask\":\"255.255.255.0\",\"gateway\":\"192.168."
                       "1.1\",\"mac\":\"00:11:22:33:44:55\",\"tx_ip\":\"192.168.1.50\","
                       "\"stream_id\":3,\"network_mod\":1},\"resolution\":2}";

// A scratch folder with a fake build's parts in parts/ and the box root at box/.
class BoxFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/boxsim-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string p = dir_ + "/parts";
        for (const char *d : {"/rootfs/customer", "/rootfs/config", "/rootfs/tmp/app/web/css",
                              "/streams", "/bin", "/app/web/cgi-bin"})
            ASSERT_EQ(MakeDirs(p + d), 0);
        // All three copies start with the same text, so one expected string can check that each of
        // them was rewritten.
        for (const char *f : {"/rootfs/customer/device_config.ini",
                              "/rootfs/customer/device_config_default.ini",
                              "/rootfs/config/device_config.ini"})
            WriteText(p + f, kConfig);
        WriteText(p + "/rootfs/customer/dev_port_config.ini", "{\"dev_config\":{}}");
        WriteText(p + "/rootfs/tmp/app/app_run.sh", "#!/bin/sh\n");
        // The mode is set apart from the text because the tests also check that the execute bit
        // survives the copy into the box.
        chmod((p + "/rootfs/tmp/app/app_run.sh").c_str(), 0755);
        WriteText(p + "/rootfs/tmp/app/2M_AUDIO.ini", "[ROOT]\n");
        WriteText(p + "/rootfs/tmp/app/web/css/a.css", "a{}");
        WriteText(p + "/streams/no_signal.stream", "N");
        // Lies beside the real stream so that a copy of the whole folder, not just of its streams,
        // would show.
        WriteText(p + "/streams/notes.txt", "not a stream");
        WriteText(p + "/bin/mediacast", "M");
        chmod((p + "/bin/mediacast").c_str(), 0755);
        // The build's part of tmp/app: the web server launcher and its CGI program.
        WriteText(p + "/app/boa", "B");
        chmod((p + "/app/boa").c_str(), 0755);
        WriteText(p + "/app/web/cgi-bin/webconf.cgi", "W");
        chmod((p + "/app/web/cgi-bin/webconf.cgi").c_str(), 0755);
        // Filled by position, so the order must follow the members of BoxSources. bin/linkagent
        // and bin/netinit are named but not created, and assembling and booting are still expected
        // to return 0.
        sources_ = {p + "/rootfs", p + "/streams", p + "/bin/mediacast", p + "/bin/linkagent",
                    p + "/bin/netinit", p + "/app", ""};
        root_ = dir_ + "/box";
        lan_ = {"10.77.9.2", "255.255.255.0", "10.77.9.1", "02:4B:45:4D:09:02"};
    }
    // The parts, the box root and the port files all live under dir_, so removing this one tree
    // cleans up after each test.
    void TearDown() override { RemoveTree(dir_); }

    std::string Box(const std::string &path) const { return ReadText(root_ + "/" + path); }

    std::string dir_, root_;
    BoxSources sources_;
    LanSettings lan_;
};

TEST_F(BoxFiles, ANewBoxRootHoldsTheBoxsFilesWithTheLansSettings)
{
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    EXPECT_TRUE(Exists(root_ + "/" + BoardRootMarker));
    const std::string want = "{\"version\":\"V1.0_H00_A00\",\"devicetype\":\"T\",\"netinfo\":"
                             "{\"ip\":\"10.77.9.2\",\"netmask\":\"255.255.255.0\",\"gateway\":"
                             "\"10.77.9.1\",\"mac\":\"02:4B:45:4D:09:02\",\"tx_ip\":\"10.77.9.2\","
                             "\"stream_id\":3,\"network_mod\":1},\"resolution\":2}";
    for (const char *file : {"customer/device_config.ini", "customer/device_config_default.ini",
                             "config/device_config.ini"})
        EXPECT_EQ(Box(file), want) << file;
    EXPECT_EQ(Box("customer/dev_port_config.ini"), "{\"dev_config\":{}}");
    EXPECT_EQ(Box("customer/no_signal.stream"), "N");
    EXPECT_FALSE(Exists(root_ + "/customer/notes.txt"));
    // The launcher comes from rootfs/tmp/app in the parts but must also be in customer, still
    // executable.
    EXPECT_EQ(access((root_ + "/customer/app_run.sh").c_str(), X_OK), 0);
    EXPECT_EQ(Box("customer/debug_log_0.txt"), "");
    EXPECT_EQ(Box("customer/debug_log_1.txt"), "");
}

// An installation gives each box its own ports: the port file named goes into a
// new box root; one made before keeps its flash's.
TEST_F(BoxFiles, AnInstallationsPortFileGoesIntoANewBoxRootOnly)
{
    const std::string ports = "{\"dev_config\":{\"client_port\":\"6264--6269\"}}";
    sources_.portFile = dir_ + "/box2_ports.ini";
    WriteText(sources_.portFile, ports);
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    EXPECT_EQ(Box("customer/dev_port_config.ini"), ports);
    // Changing the source file makes a second copy visible: had the repeated call copied it again,
    // the box would now read {} and not the 6264--6269 range.
    WriteText(sources_.portFile, "{}");
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    EXPECT_EQ(Box("customer/dev_port_config.ini"), ports);

    const std::string other = dir_ + "/other";
    // A port file that is named but missing fails the assembly, and no marker may remain, or a
    // later call could take the half-made folder for a finished box root.
    sources_.portFile = dir_ + "/missing.ini";
    EXPECT_EQ(AssembleBoxRoot(other, sources_, lan_), -1);
    EXPECT_FALSE(Exists(other + "/" + BoardRootMarker));
}

TEST_F(BoxFiles, AFolderThatHoldsSomethingElseIsNeverMadeABoxRoot)
{
    // The folder exists and holds a foreign file but no marker. The refusal has to come before
    // anything is written, hence the check that customer is absent too.
    ASSERT_EQ(MakeDirs(root_), 0);
    WriteText(root_ + "/precious.txt", "keep");
    EXPECT_EQ(AssembleBoxRoot(root_, sources_, lan_), -1);
    EXPECT_FALSE(Exists(root_ + "/" + BoardRootMarker));
    EXPECT_FALSE(Exists(root_ + "/customer"));
    EXPECT_EQ(Box("precious.txt"), "keep");
}

TEST_F(BoxFiles, AnHdmiSourceSetBeforeTheFirstBootStays)
{
    // Unlike the foreign file in the test before, a sim folder with a source setting does not stop
    // an unmarked folder from becoming a box root.
    ASSERT_EQ(MakeDirs(root_ + "/sim"), 0);
    WriteText(root_ + "/sim/hdmi_source", "connected=1\n");
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    EXPECT_EQ(Box("sim/hdmi_source"), "connected=1\n");
}

TEST_F(BoxFiles, ABoxRootMadeBeforeKeepsItsFlash)
{
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    WriteText(root_ + "/customer/device_config.ini", "{\"version\":\"changed\"}");
    // Not among the build's parts, so this shows that a repeated assembly also deletes nothing it
    // does not know.
    WriteText(root_ + "/customer/network_mod_200.ini", "");
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    EXPECT_EQ(Box("customer/device_config.ini"), "{\"version\":\"changed\"}");
    EXPECT_TRUE(Exists(root_ + "/customer/network_mod_200.ini"));
}

TEST_F(BoxFiles, ABootStartsFromWhatTheBoxShipsWithItsFlashKept)
{
    ASSERT_EQ(AssembleBoxRoot(root_, sources_, lan_), 0);
    // The first boot fills tmp and dev, so the second one below starts from a used box and has to
    // replace what it finds.
    ASSERT_EQ(PrepareBoot(root_, sources_), 0);
    // What the last boot left behind.
    WriteText(root_ + "/tmp/update_app.tar.gz", "x");
    WriteText(root_ + "/tmp/app/web/debug_log_0.txt", "log");
    WriteText(root_ + "/tmp/app/mediacast", "replaced");
    ASSERT_EQ(MakeDirs(root_ + "/proc/mi_modules/mi_venc"), 0);
    WriteText(root_ + "/proc/mi_modules/mi_venc/mi_venc0", "Fps_1s");
    // 5 is the code a long press leaves. It must read 0 after the boot, or the old press would be
    // seen again.
    WriteText(root_ + "/dev/SW_RST", "5\n");
    // Left in place, this state would count as an expired watchdog once 6 seconds had passed
    // without a feed.
    WriteText(root_ + "/dev/watchdog", "enabled timeout=6 feeds=7\n");
    WriteText(root_ + "/" + BoardRebootRequest, "42\n");
    // This one is in customer, the box's flash, so it is the only file of this group that must
    // outlast the boot.
    WriteText(root_ + "/customer/client_ip_list.ini", "? (10.77.9.3) at x [ether] on eth0\n");

    ASSERT_EQ(PrepareBoot(root_, sources_), 0);
    EXPECT_FALSE(Exists(root_ + "/tmp/update_app.tar.gz"));
    EXPECT_FALSE(Exists(root_ + "/tmp/app/web/debug_log_0.txt"));
    EXPECT_FALSE(Exists(root_ + "/proc/mi_modules"));
    EXPECT_FALSE(Exists(root_ + "/" + BoardRebootRequest));
    EXPECT_EQ(Box("tmp/app/mediacast"), "M");
    EXPECT_EQ(access((root_ + "/tmp/app/mediacast").c_str(), X_OK), 0);
    EXPECT_EQ(Box("tmp/app/2M_AUDIO.ini"), "[ROOT]\n");
    EXPECT_EQ(Box("tmp/app/web/css/a.css"), "a{}");
    // The build's programs join the shipped web tree.
    EXPECT_EQ(Box("tmp/app/boa"), "B");
    EXPECT_EQ(access((root_ + "/tmp/app/boa").c_str(), X_OK), 0);
    EXPECT_EQ(Box("tmp/app/web/cgi-bin/webconf.cgi"), "W");
    EXPECT_EQ(access((root_ + "/tmp/app/web/cgi-bin/webconf.cgi").c_str(), X_OK), 0);
    EXPECT_EQ(Box("dev/SW_RST"), "0\n");
    EXPECT_EQ(Box("dev/watchdog"), "");
    const std::string dac = Box("dev/i2c-1");
    // Has to stop the test on failure: the reads below index up to 0xFE (254), which a shorter
    // text would not hold.
    ASSERT_EQ(dac.size(), 256u);
    // Without the cast, 0x81 would read as -127 where char is signed, and would never equal 129.
    EXPECT_EQ((unsigned char)dac[0xFE], 0x81);
    EXPECT_EQ((unsigned char)dac[0xFD], 0x55);
    EXPECT_EQ(Box("customer/client_ip_list.ini"), "? (10.77.9.3) at x [ether] on eth0\n");
}

} // namespace
