// The status action: the statistics tables read by their header words, the picture
// told by mediacast's thread names, the time since boot, and the whole answer over
// the shared segments and marker files of a box of the case's own.
#include "status_action.h"
#include "stats_table.h"
#include "webconf_box.h"

#include "boot_note.h"
#include "own_namespace.h"
#include "segments.h"
#include "web_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <sys/shm.h>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

// The tables as the media drivers lay them out (the simulated SoC's form).
const char kVenc[] = "-------------------- venc chn info --------------------\n"
                     "  chn   dev  type   width  height  Fps_1s    kbps\n"
                     "    0     0    13    1280     720  30        4252\n";
const char kSensor[] = "-------------------- sensor pad info --------------------\n"
                       "  pad   plane   width  height   fps\n"
                       "    0       0     800     600    60\n";

TEST(StatsTable, ValuesStandUnderTheirHeaderWords)
{
    struct Case {
        const char *table;
        const char *word;
        const char *value;
    };
    const Case cases[] = {
        {kVenc, "width", "1280"},
        {kVenc, "height", "720"},
        {kVenc, "Fps_1s", "30"},
        {kVenc, "kbps", "4252"},
        {kSensor, "fps", "60"},
        {kSensor, "width", "800"},
        // A word inside another header word is not that header.
        {kVenc, "Fps", ""},
        {kVenc, "bps", ""},
        // A stalled encoder's block has no rate header at all.
        {"--- Idle channel info ---\n  chn   dev  type   width  height\n    0     0    13    1280     720\n",
         "Fps_1s", ""},
        // A header with no row after it, and a row with a gap under the word.
        {"  chn  Fps_1s\n", "Fps_1s", ""},
        {"  chn  Fps_1s\n    0\n", "Fps_1s", ""},
        {"", "width", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.word) + " in " + c.table);
        EXPECT_EQ(TableValue(c.table, c.word), c.value);
    }
}

// A process table of the case's own: processes with their names and threads.
class ProcDir {
public:
    void Process(int pid, const std::string &name, const std::vector<std::string> &threads)
    {
        const std::string dir = "/proc/" + std::to_string(pid);
        box_.Write(dir + "/comm", name + "\n");
        int tid = pid;
        for (const std::string &thread : threads)
            box_.Write(dir + "/task/" + std::to_string(tid++) + "/comm", thread + "\n");
    }
    void Write(const std::string &path, const std::string &text) { box_.Write("/proc" + path, text); }
    std::string Dir() const { return box_.Root() + "/proc"; }

private:
    TempBoxRoot box_;
};

TEST(StatusAction, ThePictureIsToldByMediacastsThreads)
{
    struct Case {
        const char *what;
        std::vector<std::string> threads;  // of mediacast; empty: no mediacast
        Picture picture;
    };
    const Case cases[] = {
        {"no mediacast", {}, Picture::kNone},
        {"stored no-signal picture", {"mediacast", "FILE_OUT_0", "RtpSendMedia"}, Picture::kNoSignal},
        {"stored unsupported-signal picture", {"mediacast", "FILE_OUT_1", "RtpSendMedia"},
         Picture::kUnsupported},
        {"live picture", {"mediacast", "VENC_OUT_0", "RtpSendMedia"}, Picture::kLive},
        {"live, an old file thread still ending", {"mediacast", "FILE_OUT_1", "VENC_OUT_0"}, Picture::kLive},
        {"mediacast starting, no output yet", {"mediacast", "mediacast_monit"}, Picture::kNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcDir proc;
        proc.Process(1, "init", {"init"});
        // Another program that names a thread like mediacast's tells nothing.
        proc.Process(40, "other", {"other", "VENC_OUT_0"});
        if (!c.threads.empty())
            proc.Process(70, "mediacast", c.threads);
        EXPECT_EQ(SentPicture(proc.Dir()), c.picture);
    }
}

TEST(StatusAction, UptimeRunsFromTheBoxsFirstProcess)
{
    ProcDir proc;
    const long tick = sysconf(_SC_CLK_TCK);
    proc.Write("/uptime", "1000.75 3000.10\n");
    // A name with blanks and parentheses of its own; field 22 is the start.
    proc.Write("/1/stat", "1 (my (init) x) S 0 1 1 0 -1 4194560 1 2 3 4 5 6 7 8 20 0 1 0 " +
                              std::to_string(400 * tick) + " 1000 200\n");
    EXPECT_EQ(BoxUptime(proc.Dir()), 600);
    // Without a readable first process, the system's own uptime.
    ProcDir bare;
    bare.Write("/uptime", "42.5 1.0\n");
    EXPECT_EQ(BoxUptime(bare.Dir()), 42);
}

TEST(StatusAction, TheAnswerCarriesWhatTheBoxPublishes)
{
    InBoxNamespaces([] {
        WebconfBox box(R"({"version":"V2.1_H0A_A08","netinfo":{"ip":"10.77.1.7","netmask":"255.255.255.0",)"
                       R"("gateway":"10.77.1.1","mac":"02:00:00:00:00:07"}})");
        box.box().Write("/proc/mi_modules/mi_sensor/mi_sensor0", kSensor);
        // Nothing published yet: no players, no HDCP, mode 150, no password.
        std::string quiet = box.Request("info_select_idx=10");
        EXPECT_THAT(quiet, HasSubstr(R"("source_width":800,"source_height":600,"hdcp":-1,"players":[],)"
                                     R"("network_mode":150,"long_distance":0,"dev_version":"V2.1_H0A_A08",)"));
        EXPECT_THAT(quiet, HasSubstr(R"("unsaved":false,"boot_ip":"","web_password":false}})"));
        // Nothing waits: the next boot takes the file's address, or the factory
        // copy's when netinit would refuse the file's values.
        const std::string netinfo = R"(","netmask":"255.255.255.0","gateway":"10.77.1.1","mac":"02:00:00:00:00:09"}})";
        box.box().Write("/customer/device_config.ini", R"({"netinfo":{"ip":"10.77.1.9)" + netinfo);
        EXPECT_THAT(box.Request("info_select_idx=10"), HasSubstr(R"("unsaved":false,"boot_ip":"10.77.1.9",)"));
        box.box().Write("/config/device_config.ini", R"({"netinfo":{"ip":"10.77.1.2)" + netinfo);
        box.box().Write("/customer/device_config.ini", R"({"netinfo":{"ip":"10.77.1.255)" + netinfo);
        EXPECT_THAT(box.Request("info_select_idx=10"), HasSubstr(R"("unsaved":false,"boot_ip":"10.77.1.2",)"));
        box.box().Write("/customer/device_config.ini", R"({"netinfo":{"ip":"10.77.1.9)" + netinfo);

        ClientTableSegment *table = ClientTableSegmentAttach();
        ASSERT_NE(table, nullptr);
        ClientTableAppend(table, inet_addr("10.77.1.3"));
        ClientTableAppend(table, inet_addr("192.168.1.200"));
        HdcpStatusSegment *hdcp = HdcpStatusSegmentAttach();
        ASSERT_NE(hdcp, nullptr);
        hdcp->status = 1;
        hdcp->changed = 1;
        box.box().Write("/customer/network_mod_200.ini", "");
        box.box().Write("/customer/DistanceMode.sh", "./ethtool-strip -s eth0 speed 10 duplex full\n");
        box.box().Write(WEB_PASSWORD_FILE, "$6$rounds=5000$salt$hash\n");
        // An install records its version, to be saved by the next save, which takes
        // the segment's address along.
        MakePackage(box.box(), "HDMI_V2.2.tar.gz", true);
        box.Request("info_select_idx=7;update_file_name=HDMI_V2.2.tar.gz");
        EXPECT_THAT(box.Request("info_select_idx=10"), HasSubstr(R"("unsaved":true,"boot_ip":"10.77.1.7",)"));
        std::string busy = box.Request("info_select_idx=10");
        EXPECT_THAT(busy, HasSubstr(R"("hdcp":1,"players":["10.77.1.3","192.168.1.200"],"network_mode":200,)"
                                    R"("long_distance":1,)"));
        EXPECT_THAT(busy, HasSubstr(R"("dev_version":"V2.2.tar.gz",)"));
        EXPECT_THAT(busy, HasSubstr(R"("unsaved":true,"boot_ip":"10.77.1.7","web_password":true}})"));
        // Only a look: linkagent's change flag is left for linkagent.
        EXPECT_EQ(hdcp->changed, 1);
        // The answer is the action's own: no final word after it.
        EXPECT_EQ(busy.substr(busy.size() - 2), "}}");
        SegmentDetach(table);
        SegmentDetach(hdcp);
    });
}

// What netinit noted about this boot reaches the status as it was noted: nothing
// before netinit has run, the settings' name alone for the stored ones, and for
// the factory copy's why and the stored value to mend.
TEST(StatusAction, TheSettingsThisBootUsed)
{
    struct Case {
        stBootNote_t note;
        const char *shown;
    };
    const Case cases[] = {
        {{BootSettings::kStored, "", "", ""}, R"j("booted_with":{"settings":"stored"}})j"},
        {{BootSettings::kFactoryNetwork, "ip '10.77.4.300' is not an IPv4 address (a number above 255)", "ip",
          "10.77.4.300"},
         R"j("booted_with":{"settings":"factory_network","why":"ip '10.77.4.300' is not an IPv4 address (a )j"
         R"j(number above 255)","member":"ip","value":"10.77.4.300"}})j"},
        {{BootSettings::kFactoryFile, "/customer/device_config.ini was not usable (it is empty)", "", ""},
         R"j("booted_with":{"settings":"factory_file","why":"/customer/device_config.ini was not usable (it )j"
         R"j(is empty)"}})j"},
        {{BootSettings::kNone, "the kernel refused mac '02:00:00:00:00:01' (ifconfig exit status 1)", "mac",
          "02:00:00:00:00:01"},
         R"j("booted_with":{"settings":"none","why":"the kernel refused mac '02:00:00:00:00:01' (ifconfig )j"
         R"j(exit status 1)","member":"mac","value":"02:00:00:00:00:01"}})j"},
    };
    InBoxNamespaces([&] {
        WebconfBox box(R"({"netinfo":{"ip":"10.77.1.7"}})");
        EXPECT_THAT(box.Request("info_select_idx=10"), Not(HasSubstr("booted_with")));
        for (const Case &c : cases) {
            ASSERT_EQ(BootNoteWrite(c.note), 0);
            const std::string answer = box.Request("info_select_idx=10");
            EXPECT_EQ(answer.substr(answer.size() - strlen(c.shown) - 1), c.shown + std::string("}"));
        }
    });
}

} // namespace
