// The whole run of netinit, each case in IPC and network namespaces of its own: the
// segment is the case's alone, and the namespace has no eth0, so even a valid
// "netinfo" only reaches a tool that finds nothing to change.
#include "config_loader.h"
#include "device_config.h"
#include "segments.h"

#include "own_namespace.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/mount.h>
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
        box.Write(kFactoryConfigFile, factory);

        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_EQ(box.Read(kDeviceConfigFile), factory);
        EXPECT_EQ(out, "ConfigLoader\n"
                       "The current config file does not exist.\n"
                       "debug 1\n"
                       "{\n\t\"version\":\t\"V1.0_H00_A00\",\n\t\"resolution\":\t1\n}\n"
                       "debug 2, refile=" + factory + "\n"
                       "debug 3\n"
                       "netinfo is missing: network left as it was\n"
                       "Load Config.\n");
        EXPECT_EQ(SegmentText(), factory);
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
            box.Write(kDeviceConfigFile, text);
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
        box.Write(kDeviceConfigFile, DocumentOfSize(700));
        std::string out;
        ASSERT_EQ(RunNetinit(&out), 0);

        box.Write(kDeviceConfigFile, DocumentOfSize(1024, "{" + kNetinfo + R"(,"pad":")"));
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is not usable (it is too long for the "
                                   "config segment (1024 bytes)), and there is no "
                                   "/config/device_config.ini to boot with.\n"));
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is too long for the config "
                                   "segment (1024 bytes).\ndebug 2, refile=\n"
                                   "debug 3\nnetinfo is missing: network left as it was\nLoad Config.\n"));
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
            box.Write(kFactoryConfigFile, factory);
            box.Write(kDeviceConfigFile, c.text);
            std::string out;
            EXPECT_EQ(RunNetinit(&out), 0) << c.why;
            EXPECT_THAT(out, HasSubstr(std::string("ConfigLoader\n/customer/device_config.ini is not usable (") +
                                       c.why + "): kept as /customer/device_config.ini.bad; booting with "
                                       "/config/device_config.ini, copied in its place.\ndebug 1\n"))
                << c.why;
            EXPECT_THAT(out, HasSubstr("debug 2, refile=" + factory + "\n")) << c.why;
            EXPECT_THAT(out, HasSubstr("cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n")) << c.why;
            EXPECT_EQ(SegmentText(), factory) << c.why;
            EXPECT_EQ(box.Read(kDeviceConfigFile), factory) << c.why;
            EXPECT_EQ(box.Read("/customer/device_config.ini.bad"), c.text) << c.why;
        });
    }
}

// A flash too full to take the factory copy: the box boots with the factory copy
// itself, and the unusable file stays as it was for the next boot to try again.
TEST(ConfigLoaderTest, UnusableFileOnAFullFlashBootsTheFactoryCopyAsItIs)
{
    InOwnNamespaces(kNamespaces | CLONE_NEWNS, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("tmpfs", box.Path("/customer").c_str(), "tmpfs", 0, "size=16k"), 0);
        const std::string factory = "{" + kNetinfo + R"(,"resolution":1})";
        const std::string cut = R"({"version":"V1.0_H00_A00","netinfo":{"ip":"192.)";
        box.Write(kFactoryConfigFile, factory);
        box.Write(kDeviceConfigFile, cut);
        {
            std::ofstream fill(box.Path("/customer/fill"), std::ios::binary);
            const std::string block(4096, 'f');
            while (fill.write(block.data(), block.size()) && fill.flush()) {
            }
        }
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("/customer/device_config.ini is not usable (it is not JSON); booting with "
                                   "/config/device_config.ini (it could not be copied in its place).\n"));
        EXPECT_THAT(out, HasSubstr("debug 2, refile=" + factory + "\n"));
        EXPECT_THAT(out, HasSubstr("cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n"));
        EXPECT_EQ(SegmentText(), factory);
        EXPECT_EQ(box.Read(kDeviceConfigFile), cut);
        EXPECT_FALSE(box.Exists("/customer/device_config.ini.bad"));
    });
}

// Without a factory copy to fall back on, the text still goes into the segment as
// it is, and the interface is left alone.
TEST(ConfigLoaderTest, UnparsableFileWithoutAFactoryCopy)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        const std::string text = R"({"netinfo":{"ip":"192.168.1.50")";
        box.Write(kDeviceConfigFile, text);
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
        box.Write(kFactoryConfigFile, "{}");
        ASSERT_GE(shmget(CONFIG_SHM_KEY, 1, IPC_CREAT | IPC_EXCL | 0600), 0);
        std::string out;
        EXPECT_EQ(RunNetinit(&out), -1);
        EXPECT_EQ(out, "ConfigLoader\nshmget() failed.\n");
        EXPECT_FALSE(box.Exists(kDeviceConfigFile));
    });
}

// Here eth0 does not exist, so the kernel refuses the first step: the chain stops
// there and the run still ends well.
TEST(ConfigLoaderTest, RefusedStepEndsTheChain)
{
    InOwnNamespaces(kNamespaces, [] {
        TempBoxRoot box(TempBoxRoot::Enter);
        box.Write(kDeviceConfigFile, "{" + kNetinfo + "}");
        std::string out;
        EXPECT_EQ(RunNetinit(&out), 0);
        EXPECT_THAT(out, HasSubstr("debug 3\n"
                                   "cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n"
                                   "end\n"
                                   "Load Config.\n"));
        EXPECT_THAT(out, Not(HasSubstr("cmd= ifconfig eth0 192.168.1.50")));
        EXPECT_THAT(out, Not(HasSubstr("cmd= route")));
    });
}

} // namespace
