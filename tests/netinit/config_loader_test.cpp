// The whole run of netinit, each case in IPC and network namespaces of its own: the
// segment is the case's alone, and the namespace has no eth0, so even a valid
// "netinfo" only reaches a tool that finds nothing to change.
#include "boot_note.h"
#include "config_loader.h"
#include "segments.h"

#include "own_namespace.h"
#include "run_command.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const int kNamespaces = CLONE_NEWIPC | CLONE_NEWNET;

// Valid settings; they only ever meet the namespace's missing eth0.
const std::string kNetinfo = R"("netinfo":{"ip":"192.168.1.50","netmask":"255.255.255.0",)"
                             R"("gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})";

// A document of exactly size bytes (at least 40), valid JSON without "netinfo"
// unless the head names one.
std::string DocumentOfSize(size_t size, std::string head = R"({"version":"V1.0_H00_A00","pad":")")
{
    std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The segment as netinit left it, attached afresh as webconf would.
struct Attached {
    Attached() : segment(ConfigSegmentOpen()) {}
    ~Attached()
    {
        if (segment != nullptr)
            SegmentDetach(segment);
    }
    ConfigSegment *segment;
};

// The segment's text as webconf would find it.
std::string SegmentText()
{
    Attached webconf;
    return webconf.segment != nullptr ? webconf.segment->text : "<no segment>";
}

int RunNetinit(std::string *out)
{
    CaptureStdout();
    int rc = netinit_run();
    *out = GetCapturedStdout();
    return rc;
}

TEST(ConfigLoaderTest, MissingFileIsCopiedFromTheFactoryCopyThenLoaded)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        const std::string factory = R"({"version":"V1.0_H00_A00","resolution":1})";
        box.Write(kFactoryConfigPath, factory);

        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_EQ(box.Read(kDeviceConfigPath), factory);
        EXPECT_EQ(out, "ConfigLoader\n"
                       "The current config file does not exist.\n"
                       "debug 1\n"
                       "{\n\t\"version\":\t\"V1.0_H00_A00\",\n\t\"resolution\":\t1\n}\n"
                       "debug 2, refile=" + factory + "\n"
                       "debug 3\n"
                       "netinfo is missing: network left as it was\n"
                       "Load Config.\n");
        EXPECT_EQ(SegmentText(), factory);
        // The factory copy has no network values: nothing could be applied.
        stBootNote_t note;
        ASSERT_TRUE(BootNoteRead(&note));
        EXPECT_EQ(note.settings, BootSettings::kNone);
        EXPECT_EQ(note.why, "/customer/device_config.ini was missing; its network values: netinfo is missing");
    });
}

// Whatever a webconf left in the segment, a run replaces the text and clears the
// changed flag; its own fields name the segment it was given.
TEST(ConfigLoaderTest, SegmentHoldsTheFileText)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        ConfigSegment *before = nullptr;
        int id = -1;
        ASSERT_EQ(ConfigSegmentCreate(&before, &id), 0);
        memset(before->text, 'z', sizeof(before->text) - 1);
        before->changed = 1;
        SegmentDetach(before);

        for (size_t size : {700u, 1023u}) {
            const std::string text = DocumentOfSize(size);
            box.Write(kDeviceConfigPath, text);
            std::string out;
            EXPECT_EQ(RunNetinit(&out), 0) << size;
            EXPECT_THAT(out, HasSubstr("debug 2, refile=" + text + "\n")) << size;

            Attached webconf;
            ASSERT_NE(webconf.segment, nullptr);
            EXPECT_EQ(std::string(webconf.segment->text), text) << size;
            EXPECT_EQ(webconf.segment->changed, 0u) << size;
            EXPECT_EQ(webconf.segment->shmId, id) << size;
            EXPECT_NE(webconf.segment->attachAddress, 0u) << size;
            webconf.segment->changed = 1;
        }
    });
}

// A text with no room for its terminator is not cut into a broken document: the
// segment is left empty and the interface alone.
TEST(ConfigLoaderTest, FileTooLongForTheSegmentIsLeftOut)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        box.Write(kDeviceConfigPath, DocumentOfSize(700));
        std::string out;
        ASSERT_EQ(RunNetinit(&out), 0);

        box.Write(kDeviceConfigPath, DocumentOfSize(1024, "{" + kNetinfo + R"(,"pad":")"));
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is not usable (it is too long for the "
                                   "config segment (1024 bytes)), and there is no "
                                   "/config/device_config.ini to boot with.\n"));
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is too long for the config "
                                   "segment (1024 bytes).\ndebug 2, refile=\n"
                                   "debug 3\nnetinfo is missing: network left as it was (there is no usable "
                                   "/config/device_config.ini)\nLoad Config.\n"));
        EXPECT_EQ(SegmentText(), "");
    });
}

// A file that is there but cannot be the configuration (a power cut cut it short,
// a save left it empty) is kept for diagnosis and the factory copy boots the box, as
// when the file is missing; the console says why.
TEST(ConfigLoaderTest, UnusableFileIsKeptAndTheFactoryCopyBoots)
{
    struct Case {
        std::string text;
        const char *why;
    };
    const Case cases[] = {
        {"", "it is empty"},
        {R"({"version":"V1.0_H00_A00","netinfo":{"ip":"192.168.1.50")", "it is not JSON"},
        {"device config", "it is not JSON"},
        {"[1,2]", "it is not a JSON object"},
        {DocumentOfSize(1500), "it is too long for the config segment (1500 bytes)"},
    };
    const std::string factory = "{" + kNetinfo + R"(,"resolution":1})";
    for (const Case &c : cases) {
        InOwnNamespaces(kNamespaces, [&] {
            TempBoxRoot box(TempBoxRoot::Enter);
            box.Write(kFactoryConfigPath, factory);
            box.Write(kDeviceConfigPath, c.text);
            std::string out;
            EXPECT_EQ(RunNetinit(&out), 0) << c.why;
            EXPECT_THAT(out, HasSubstr(std::string("ConfigLoader\n/customer/device_config.ini is not usable (") +
                                       c.why + "): kept as /customer/device_config.ini.bad; booting with "
                                       "/config/device_config.ini, copied in its place.\ndebug 1\n"))
                << c.why;
            EXPECT_THAT(out, HasSubstr("debug 2, refile=" + factory + "\n")) << c.why;
            EXPECT_THAT(out, HasSubstr("cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n")) << c.why;
            EXPECT_EQ(SegmentText(), factory) << c.why;
            EXPECT_EQ(box.Read(kDeviceConfigPath), factory) << c.why;
            EXPECT_EQ(box.Read("/customer/device_config.ini.bad"), c.text) << c.why;
        });
    }
}

// Without a factory copy to fall back on, the text still goes into the segment as
// it is, and the interface is left alone.
TEST(ConfigLoaderTest, UnparsableFileWithoutAFactoryCopy)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        const std::string text = R"({"netinfo":{"ip":"192.168.1.50")";
        box.Write(kDeviceConfigPath, text);
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is not usable (it is not JSON), and there "
                                   "is no /config/device_config.ini to boot with.\n"));
        EXPECT_THAT(out, HasSubstr("cJSON_Parse() failed.errno=31.\n"));
        EXPECT_THAT(out, Not(HasSubstr("cmd=")));
        EXPECT_THAT(out, HasSubstr("Load Config.\n"));
        EXPECT_EQ(SegmentText(), text);
        EXPECT_FALSE(box.Exists("/customer/device_config.ini.bad"));
    });
}

TEST(ConfigLoaderTest, NoFileAnywhereLeavesAnEmptySegment)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("The current config file does not exist.\n"));
        EXPECT_THAT(out, HasSubstr("read /customer/device_config.ini failed.\n"));
        EXPECT_EQ(SegmentText(), "");
    });
}

// Without its segment the run stops before it looks at any file.
TEST(ConfigLoaderTest, SegmentThatCannotBeMade)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        box.Write(kFactoryConfigPath, "{}");
        ASSERT_GE(shmget(CONFIG_SHM_KEY, 1, IPC_CREAT | IPC_EXCL | 0600), 0);
        std::string out;
        EXPECT_EQ(RunNetinit(&out), -1);
        EXPECT_EQ(out, "ConfigLoader\nshmget() failed.\n");
        EXPECT_FALSE(box.Exists(kDeviceConfigPath));
    });
}

// What netinit says it booted with, as webconf's status reads it.
stBootNote_t BootNote()
{
    stBootNote_t note;
    EXPECT_TRUE(BootNoteRead(&note));
    return note;
}

// Here eth0 does not exist, so the kernel refuses the first step: the chain stops
// there, and so does the factory copy's, taken next; the run still ends well.
TEST(ConfigLoaderTest, RefusedStepEndsTheChain)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        box.Write(kDeviceConfigPath, "{" + kNetinfo + "}");
        box.Write(kFactoryConfigPath, R"({"netinfo":{"ip":"10.0.0.2","netmask":"255.0.0.0",)"
                                      R"("gateway":"10.0.0.1","mac":"02:00:00:00:00:02"}})");
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("debug 3\n"
                                   "cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n"
                                   "end\n"
                                   "the kernel refused mac '00:11:22:33:44:55' (ifconfig exit status 1): eth0 "
                                   "takes the network values of /config/device_config.ini; "
                                   "/customer/device_config.ini stays as it is\n"
                                   "cmd= ifconfig eth0 down\n"
                                   "cmd= ifconfig eth0 hw ether 02:00:00:00:00:02\n"
                                   "end\n"
                                   "the kernel refused mac '02:00:00:00:00:02' (ifconfig exit status 1): "
                                   "network left as it was\n"
                                   "Load Config.\n"));
        EXPECT_THAT(out, Not(HasSubstr("cmd= ifconfig eth0 192.168.1.50")));
        EXPECT_THAT(out, Not(HasSubstr("cmd= route")));
        const stBootNote_t note = BootNote();
        EXPECT_EQ(note.settings, BootSettings::kNone);
        EXPECT_EQ(note.member, "mac");
        EXPECT_EQ(note.value, "00:11:22:33:44:55");
        EXPECT_THAT(note.why, HasSubstr("the kernel refused mac '00:11:22:33:44:55'"));
        EXPECT_EQ(box.Read(kDeviceConfigPath), "{" + kNetinfo + "}");
    });
}

// A fresh eth0 for the case's network namespace, as at power-on: one end of a pair
// whose other end goes nowhere, so the kernel takes or refuses settings as for a
// network card. What it holds then, addresses and routes.
void MakeEth0()
{
    kes::test::RunCommand({"ip", "link", "del", "eth0"});
    EXPECT_EQ(kes::test::RunCommand({"ip", "link", "add", "eth0", "type", "veth", "peer", "name", "eth0-peer"}), 0);
}
std::string Eth0()
{
    std::string addresses, routes;
    kes::test::RunCommand({"ip", "-o", "addr", "show", "dev", "eth0"}, &addresses);
    kes::test::RunCommand({"ip", "route", "show"}, &routes);
    return addresses + routes;
}

// Stored values that the rules refuse never reach a tool; the factory copy's are
// applied in their place, the stored file stays for the page to mend, and the note
// of the boot names the refused member.
TEST(ConfigLoaderTest, RefusedValueBootsWithTheFactoryNetworkValues)
{
    const std::string stored = R"({"version":"V1","netinfo":{"ip":"10.77.4.300","netmask":"255.255.255.0",)"
                               R"("gateway":"10.77.4.1","mac":"02:00:00:00:00:09"}})";
    InOwnNamespaces(kNamespaces, [&] {
        TempBoxRoot box(TempBoxRoot::Enter);
        MakeEth0();
        box.Write(kDeviceConfigPath, stored);
        box.Write(kFactoryConfigPath, "{" + kNetinfo + "}");
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("debug 3\nip '10.77.4.300' is not an IPv4 address (a number above 255): eth0 "
                                   "takes the network values of /config/device_config.ini; "
                                   "/customer/device_config.ini stays as it is\n"
                                   "cmd= ifconfig eth0 down\n"
                                   "cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n"));
        EXPECT_THAT(out, Not(HasSubstr("10.77.4.300 netmask")));
        EXPECT_THAT(Eth0(), HasSubstr("inet 192.168.1.50/24 "));
        EXPECT_THAT(Eth0(), HasSubstr("default via 192.168.1.1 dev eth0"));
        EXPECT_EQ(box.Read(kDeviceConfigPath), stored);
        EXPECT_EQ(SegmentText(), stored);
        const stBootNote_t note = BootNote();
        EXPECT_EQ(note.member, "ip");
        EXPECT_EQ(note.value, "10.77.4.300");
        EXPECT_EQ(note.why, "ip '10.77.4.300' is not an IPv4 address (a number above 255)");
    });
}

// A file set aside as unusable does not push out the ones set aside before it: the
// last is .bad, the earlier ones are numbered from 1 (the newest), a few at most.
// The note of each boot says the factory copy took the file's place.
TEST(ConfigLoaderTest, EarlierUnusableFilesAreKeptNumbered)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        box.Write(kFactoryConfigPath, "{" + kNetinfo + "}");
        for (int boot = 1; boot <= 6; boot++) {
            MakeEth0();
            box.Write(kDeviceConfigPath, "cut short " + std::to_string(boot));
            std::string out;
            EXPECT_EQ(RunNetinit(&out), 0);
            const stBootNote_t note = BootNote();
            EXPECT_EQ(note.settings, BootSettings::kFactoryFile);
            EXPECT_EQ(note.why, "/customer/device_config.ini was not usable (it is not JSON): kept as "
                                "/customer/device_config.ini.bad");
        }
        EXPECT_EQ(box.Read("/customer/device_config.ini.bad"), "cut short 6");
        EXPECT_EQ(box.Read("/customer/device_config.ini.bad.1"), "cut short 5");
        EXPECT_EQ(box.Read("/customer/device_config.ini.bad.2"), "cut short 4");
        EXPECT_EQ(box.Read("/customer/device_config.ini.bad.3"), "cut short 3");
        EXPECT_FALSE(box.Exists("/customer/device_config.ini.bad.4"));
    });
}

// The temporary files of saves killed before their rename are removed at boot;
// everything else in the folder stays, the configuration's own files included.
TEST(ConfigLoaderTest, LeftoversOfKilledSavesAreRemoved)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        const std::string config = "{" + kNetinfo + "}";
        box.Write(kDeviceConfigPath, config);
        const char *const leftovers[] = {"/customer/device_config.ini.a1B2c3", "/customer/device_config.ini.XXXXXX",
                                         "/customer/device_config.ini.bad.Zz09aa"};
        const char *const others[] = {"/customer/device_config.ini.bad", "/customer/device_config.ini.bad.1",
                                      "/customer/device_config.ini.a1B2c", "/customer/device_config.ini.a1B2c3d",
                                      "/customer/device_config.ini.a1-2c3", "/customer/device_config_default.ini",
                                      "/customer/web_password.q1w2e3"};
        for (const char *path : leftovers)
            box.Write(path, "half");
        for (const char *path : others)
            box.Write(path, "kept");
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        for (const char *path : leftovers)
            EXPECT_FALSE(box.Exists(path)) << path;
        for (const char *path : others)
            EXPECT_EQ(box.Read(path), "kept") << path;
        EXPECT_EQ(box.Read(kDeviceConfigPath), config);
    });
}

} // namespace
