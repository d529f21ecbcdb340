// The box's web server on a test LAN when the field is hard on it: a full flash,
// saves that meet, programs killed in the middle of a save, clients that send
// headers and never a body, uploads of one name at once, packages that are corrupt,
// missing or try to escape /tmp, and a change too large to store. curl on rx (or a
// raw client for what no browser sends), the box root and the box host's process
// table judge the result.
#include "process_list.h"
#include "webconf_lan.h"

#include "cJSON.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kes::test::RunCommand;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

// A process's share of the memory it uses, in KiB (the pages it shares with
// others counted in part, so the shares of several add up to what they cost
// together), or -1 when it is gone.
long MemoryKiB(pid_t pid)
{
    FILE *status = fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof(line), status) != nullptr)
        if (sscanf(line, "Pss: %ld kB", &kib) == 1)
            break;
    fclose(status);
    return kib;
}

// The document of a configuration text, or null when it is not JSON.
struct Document {
    explicit Document(const std::string &text) : doc(cJSON_Parse(text.c_str())) {}
    ~Document() { cJSON_Delete(doc); }
    int Number(const char *object, const char *member) const
    {
        const cJSON *in = object != nullptr ? cJSON_GetObjectItemCaseSensitive(doc, object) : doc;
        const cJSON *item = cJSON_GetObjectItemCaseSensitive(in, member);
        return cJSON_IsNumber(item) ? item->valueint : -1;
    }
    cJSON *doc;
};

class WebconfFaults : public WebconfLan {
protected:
    std::string Cgi(const std::string &query) const { return Url("cgi-bin/webconf.cgi?" + query); }

    // The network change of action 1 that keeps the box's addresses.
    std::string NetworkChange(int streamId, int networkMode) const
    {
        return "info_select_idx=1;ipv4_addr=" + lan_->Addr("box") + ";ipv4_mask=255.255.255.0;ipv4_gateway=" +
               lan_->Addr("rx") + ";ipv4_mac=" + kMac + ";TX_ip=0.0.0.0;stream_chn=" + std::to_string(streamId) +
               ";network_mod=" + std::to_string(networkMode);
    }

    // An upgrade package made by tar from the box root's folder dir.
    std::string Package(const std::string &dir, const std::string &name) const
    {
        const std::string package = box_.Root() + "/" + name;
        EXPECT_EQ(RunCommand({"tar", "-czf", package, "-C", box_.Root() + "/" + dir, "upgrade_app"}), 0);
        return package;
    }

    // The LAN set up with a tmpfs of the given size over the box's folder, in a
    // mount namespace of this test's own, which the box host's programs see.
    void SetUpWithOwnMount(const char *folder, const char *size)
    {
        if (!kes::test::TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", box_.Path(folder).c_str(), "tmpfs", 0, size), 0);
        WebconfLan::SetUp();
    }

    std::string Version() const
    {
        const std::string info = Ask("info_select_idx=4");
        size_t at = info.find("\"dev_version\":\"");
        return at == std::string::npos ? info : info.substr(at + 15, info.find('"', at + 15) - at - 15);
    }
};

// The flash is full: the save answers "Failed" and the file is the old one, whole;
// once there is room again the same save goes through.
class WebconfFullFlash : public WebconfFaults {
protected:
    void SetUp() override
    {
        // A small flash of this test's own.
        SetUpWithOwnMount("/customer", "size=256k");
    }
};

TEST_F(WebconfFullFlash, SaveOnAFullFlashKeepsTheOldFile)
{
    const std::string before = box_.Read("/customer/device_config.ini");
    {
        // Fill what is left of the flash.
        int fd = open(box_.Path("/customer/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
    EXPECT_EQ(Ask("info_select_idx=3;Resolution=5"), "Failed");
    EXPECT_EQ(Ask(NetworkChange(4, 1)), "Failed");
    EXPECT_EQ(box_.Read("/customer/device_config.ini"), before);
    EXPECT_THAT(box_.Read("/customer/DistanceMode.sh"), testing::Not(HasSubstr("speed 10 ")));

    ASSERT_EQ(unlink(box_.Path("/customer/filler").c_str()), 0);
    EXPECT_EQ(Ask("info_select_idx=3;Resolution=5"), "OK");
    EXPECT_EQ(Document(box_.Read("/customer/device_config.ini")).Number(nullptr, "resolution"), 5);
}

// Pairs of saves sent at the same moment: after each pair the file is JSON and
// holds both changes.
TEST_F(WebconfFaults, ConcurrentSavesLoseNothing)
{
    const int kPairs = 200;
    const std::string out = box_.Root() + "/pairs";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    const std::string script =
        "i=0; while [ $i -lt \"$1\" ]; do"
        "  curl -s --max-time 20 -o /dev/null \"$2$i\" & curl -s --max-time 20 -o /dev/null \"$3$i;network_mod=0\" &"
        "  wait; cp \"$4/customer/device_config.ini\" \"$5/$i\"; i=$((i + 1)); done";
    const std::string network = NetworkChange(0, 0);
    const std::string networkPrefix = network.substr(0, network.find("stream_chn=") + 11);
    ASSERT_EQ(lan_->Run("rx", {"sh", "-c", script, "sh", std::to_string(kPairs),
                               Cgi("info_select_idx=3;Resolution="), Cgi(networkPrefix), box_.Root(), out}),
              0);
    int broken = 0, lost = 0;
    for (int i = 0; i < kPairs; i++) {
        Document doc(box_.Read("/pairs/" + std::to_string(i)));
        if (doc.doc == nullptr) {
            broken++;
            continue;
        }
        if (doc.Number(nullptr, "resolution") != i || doc.Number("netinfo", "stream_id") != i)
            lost++;
    }
    EXPECT_EQ(broken, 0) << "files that are not JSON";
    EXPECT_EQ(lost, 0) << "pairs that lost a change";
}

// webconf killed at any moment of its saves: a reader never sees the file empty,
// cut short or anything but JSON.
TEST_F(WebconfFaults, KilledSavesLeaveAWholeFile)
{
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0}, kills{0};
    std::thread reader([&] {
        while (!done) {
            std::string text = box_.Read("/customer/device_config.ini");
            Document doc(text);
            if (doc.doc == nullptr || doc.Number(nullptr, "resolution") < 0)
                bad++;
            reads++;
        }
    });
    std::thread killer([&] {
        unsigned seed = 1;
        while (!done) {
            for (pid_t pid : kes::test::ProcessesRunning(Webconf()))
                if (rand_r(&seed) % 2 == 0 && kill(pid, SIGKILL) == 0)
                    kills++;
            usleep(rand_r(&seed) % 3000);
        }
    });
    const std::string script =
        "i=0; while [ $i -lt 300 ]; do curl -s --max-time 20 -o /dev/null \"$1$((i % 9))\" &"
        " curl -s --max-time 20 -o /dev/null \"$1$((i % 7))\"; wait; i=$((i + 1)); done";
    EXPECT_EQ(lan_->Run("rx", {"sh", "-c", script, "sh", Cgi("info_select_idx=3;Resolution=")}), 0);
    done = true;
    reader.join();
    killer.join();
    EXPECT_GT(kills.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
    // The box still saves afterwards.
    EXPECT_EQ(Ask("info_select_idx=3;Resolution=4"), "OK");
}

// One host opens 200 connections that announce the largest body the box takes and
// send only headers: webconf serves a few of them, each waiting in a small, fixed
// amount of memory, and answers the others at once as busy; a second host is
// served meanwhile, and the held requests are dropped after the time-out.
class WebconfHeldRequests : public WebconfFaults {
protected:
    void SetUp() override
    {
        hosts_.push_back("rx2");
        WebconfFaults::SetUp();
    }
};

TEST_F(WebconfHeldRequests, ManyHeldRequestsCostLittleAndAreDropped)
{
    const int kClients = 200;
    const size_t kServed = 4;  // what one host may hold of the box
    const std::string request = "POST /cgi-bin/webconf.cgi?info_select_idx=6 HTTP/1.0\r\nHost: box\r\n"
                                "Content-Type: multipart/form-data; boundary=zz\r\nContent-Length: 67108864\r\n\r\n";
    // One shell holds every connection open until the server closes it.
    const std::string clients = "for i in $(seq \"$1\"); do exec {fd}<>\"/dev/tcp/$3/80\" && printf '%s' \"$2\" >&$fd; done;"
                                " exec sleep 600";
    int pid = lan_->Spawn("rx", {"bash", "-c", clients, "bash", std::to_string(kClients), request, lan_->Addr("box")});
    ASSERT_GT(pid, 0);
    const auto open = [&] {
        std::string out;
        lan_->Run("rx", {"ss", "-Htn", "state", "established", "dst", lan_->Addr("box") + ":80"}, &out);
        return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    // The busy ones are answered and closed at once; what stays are the served ones.
    std::string connected;
    for (int i = 0; i < 200; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lan_->Run("rx", {"sh", "-c", "ls /proc/$0/fd | wc -l", std::to_string(pid)}, &connected);
        if (atoi(connected.c_str()) >= kClients + 3 && open() <= kServed)
            break;
    }
    EXPECT_GE(atoi(connected.c_str()), kClients + 3) << "the client could not open all its connections";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(open(), kServed);
    const std::vector<pid_t> waiting = kes::test::ProcessesRunning(Webconf());
    EXPECT_EQ(waiting.size(), kServed);
    long total = 0;
    for (pid_t w : waiting) {
        long kib = MemoryKiB(w);
        EXPECT_GT(kib, 0);
        total += kib;
    }
    EXPECT_LT(total, 4 * 1024) << "KiB held by the webconf processes of one host";
    // Another host is served meanwhile, at once.
    std::string answer;
    EXPECT_EQ(lan_->Run("rx2", {"curl", "-s", "--max-time", "1", Cgi("info_select_idx=2")}, &answer), 0);
    EXPECT_EQ(answer, "3");
    // The held ones are dropped by the time-out, long before the client would give up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((open() > 0 || !kes::test::ProcessesRunning(Webconf()).empty()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(open(), 0u) << "connections the server still holds";
    EXPECT_TRUE(kes::test::ProcessesRunning(Webconf()).empty());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The host that held them is served again.
    EXPECT_EQ(Ask("info_select_idx=2"), "3");
}

// Two uploads at once that each fit the box's /tmp but not together: one is
// stored whole, the other refused at once with the reason, storing nothing.
class WebconfSmallTmp : public WebconfFaults {
protected:
    void SetUp() override
    {
        // A /tmp of this test's own.
        box_.Path("/tmp/x");
        SetUpWithOwnMount("/tmp", "size=96m");
    }
};

TEST_F(WebconfSmallTmp, TwoUploadsThatDoNotFitTogetherOneIsRefusedWithTheReason)
{
    for (const char *name : {"HDMI_VA.tar.gz", "HDMI_VB.tar.gz"})
        ASSERT_EQ(RunCommand({"sh", "-c", "head -c 14680064 /dev/urandom >\"$0\"", box_.Root() + "/" + name}), 0);
    // Leave 26 MiB free in /tmp.
    struct statvfs fs;
    ASSERT_EQ(statvfs(box_.Path("/tmp").c_str(), &fs), 0);
    const long long free = static_cast<long long>(fs.f_bavail) * fs.f_frsize;
    ASSERT_GT(free, 26ll << 20);
    ASSERT_EQ(RunCommand({"fallocate", "-l", std::to_string(free - (26ll << 20)), box_.Path("/tmp/filler")}), 0);
    // At the box's line rate each upload takes over a second: they overlap.
    ASSERT_EQ(lan_->SetRate("rx", kes::test::kBoxLineRate), 0);
    const std::string script = "curl -s --max-time 60 -F \"file=@$2\" \"$1\" >\"$4.a\" &"
                               " curl -s --max-time 60 -F \"file=@$3\" \"$1\" >\"$4.b\"; wait";
    ASSERT_EQ(lan_->Run("rx", {"sh", "-c", script, "sh", Cgi("info_select_idx=6"), box_.Root() + "/HDMI_VA.tar.gz",
                               box_.Root() + "/HDMI_VB.tar.gz", box_.Root() + "/answer"}),
              0);
    int stored = 0, refused = 0;
    for (const char *which : {"A", "B"}) {
        const std::string answer = box_.Read(std::string("/answer.") + (which[0] == 'A' ? "a" : "b"));
        const std::string name = std::string("HDMI_V") + which + ".tar.gz";
        if (answer == "Content-type: text/html\r\n\r\n") {
            stored++;
            EXPECT_EQ(RunCommand({"cmp", "-s", box_.Path("/tmp/" + name), box_.Root() + "/" + name}), 0) << name;
        } else {
            refused++;
            EXPECT_THAT(answer, testing::MatchesRegex("the box has room for [0-9.]+ MiB of uploads now and this one is "
                                                      "14\\.0 MiB; try again once other uploads are done\nFailed"))
                << name;
            EXPECT_FALSE(box_.Exists("/tmp/" + name)) << name;
        }
    }
    EXPECT_EQ(stored, 1) << box_.Read("/answer.a") << "|" << box_.Read("/answer.b") << box_.Read("/tmp/boa.log");
    EXPECT_EQ(refused, 1);
    EXPECT_THAT(box_.Read("/tmp/boa.log"), HasSubstr("webconf: refused a request body: the box has room for"));
}

// Two uploads of one name at the same moment: the stored package is one of them,
// whole.
TEST_F(WebconfFaults, DoubleUploadStoresOneWholePackage)
{
    for (const char *fill : {"a", "b"}) {
        ASSERT_EQ(mkdir((box_.Root() + "/" + fill).c_str(), 0755), 0);
        ASSERT_EQ(RunCommand({"sh", "-c", "head -c 20000000 /dev/zero | tr '\\0' \"$0\" >\"$1\"", fill,
                              box_.Root() + "/" + fill + "/HDMI_V2.2.tar.gz"}),
                  0);
    }
    const std::string script =
        "curl -s --max-time 60 -o /dev/null -F \"file=@$2\" \"$1\" & curl -s --max-time 60 -o /dev/null -F \"file=@$3\" \"$1\"; wait";
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(lan_->Run("rx", {"sh", "-c", script, "sh", Cgi("info_select_idx=6"),
                                   box_.Root() + "/a/HDMI_V2.2.tar.gz", box_.Root() + "/b/HDMI_V2.2.tar.gz"}),
                  0);
        const std::string stored = box_.Path("/tmp/HDMI_V2.2.tar.gz");
        EXPECT_TRUE(RunCommand({"cmp", "-s", stored, box_.Root() + "/a/HDMI_V2.2.tar.gz"}) == 0 ||
                    RunCommand({"cmp", "-s", stored, box_.Root() + "/b/HDMI_V2.2.tar.gz"}) == 0)
            << "round " << round;
    }
}

// A corrupt package, one never uploaded, and a pair of packages of which the first
// plants a link out of /tmp and the second writes through it: each answers
// "Failed", runs no installer (not even the one an earlier package left) and keeps
// the version.
TEST_F(WebconfFaults, BadPackagesInstallNothing)
{
    // A good package first, so its installer lies in /tmp afterwards.
    box_.Write("/good/upgrade_app/install.sh", "#!/bin/sh\necho ran >>\"$BOX_ROOT/tmp/installed\"\n");
    chmod(box_.Path("/good/upgrade_app/install.sh").c_str(), 0755);
    EXPECT_EQ(Ask("info_select_idx=6", {"-F", "file=@" + Package("good", "HDMI_V2.1.tar.gz")}),
              "Content-type: text/html\r\n\r\n");
    EXPECT_THAT(Ask("info_select_idx=7;update_file_name=HDMI_V2.1.tar.gz"), EndsWith("\"status\":\"OK\"}}"));
    ASSERT_EQ(box_.Read("/tmp/installed"), "ran\n");
    const std::string version = Version();
    ASSERT_EQ(version, "V2.1.tar.gz");

    // The link package: upgrade_app/out points at the box's /customer.
    box_.Write("/link/upgrade_app/install.sh", "#!/bin/sh\necho ran >>\"$BOX_ROOT/tmp/installed\"\n");
    chmod(box_.Path("/link/upgrade_app/install.sh").c_str(), 0755);
    ASSERT_EQ(symlink(box_.Path("/customer").c_str(), box_.Path("/link/upgrade_app/out").c_str()), 0);
    // The package that writes through it.
    box_.Write("/through/upgrade_app/out/planted", "outside /tmp\n");
    box_.Write("/junk_V3.0.tar.gz", std::string(3000, '\x5a'));
    struct Case {
        const char *what;
        std::string upload;  // the package uploaded first, "" for none
        const char *name;
    };
    const Case cases[] = {
        {"corrupt", box_.Root() + "/junk_V3.0.tar.gz", "junk_V3.0.tar.gz"},
        {"never uploaded", "", "HDMI_V4.0.tar.gz"},
        {"plants a link", Package("link", "HDMI_V5.0.tar.gz"), "HDMI_V5.0.tar.gz"},
    };
    const std::string failed = "{\"upgrade_status\":{\"status\":\"Failed\"}}";
    for (const Case &c : cases) {
        if (!c.upload.empty()) {
            EXPECT_EQ(Ask("info_select_idx=6", {"-F", "file=@" + c.upload}), "Content-type: text/html\r\n\r\n") << c.what;
        }
        EXPECT_EQ(Ask(std::string("info_select_idx=7;update_file_name=") + c.name), failed) << c.what;
        EXPECT_EQ(box_.Read("/tmp/installed"), "ran\n") << c.what;
        EXPECT_EQ(Version(), version) << c.what;
    }
    EXPECT_EQ(Ask("info_select_idx=6", {"-F", "file=@" + Package("through", "HDMI_V6.0.tar.gz")}),
              "Content-type: text/html\r\n\r\n");
    Ask("info_select_idx=7;update_file_name=HDMI_V6.0.tar.gz");
    EXPECT_FALSE(box_.Exists("/customer/planted"));
}

// A network change that makes the document too long for the segment: nothing of
// it happens, the link speed included.
class WebconfFullSegment : public WebconfFaults {
protected:
    void SetUp() override
    {
        // The fixture document grows to about 1010 bytes.
        extra_ = ",\"note\":\"" + std::string(800, 'n') + "\"";
        WebconfLan::SetUp();
    }
};

TEST_F(WebconfFullSegment, ChangeThatCannotBeStoredChangesNothing)
{
    const std::string before = box_.Read("/customer/device_config.ini");
    ASSERT_GE(before.size(), 990u);
    ASSERT_LT(before.size(), 1024u);
    const std::string link = box_.Read("/customer/DistanceMode.sh");
    // Longer values and a mode change: the document would no longer fit.
    EXPECT_EQ(Ask("info_select_idx=1;ipv4_addr=192.168.100.201;ipv4_mask=255.255.255.128;"
                  "ipv4_gateway=192.168.100.254;ipv4_mac=02:00:00:77:00:02;TX_ip=192.168.100.200;"
                  "stream_chn=1234567890;network_mod=1"),
              "");
    EXPECT_EQ(box_.Read("/customer/device_config.ini"), before);
    EXPECT_EQ(box_.Read("/customer/DistanceMode.sh"), link);
    EXPECT_THAT(Ask("info_select_idx=0"), HasSubstr("\"network_mod\":0,\"dev_version\""));
}

} // namespace
