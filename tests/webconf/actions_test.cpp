// Each action through cgiMain with its query string, on a segment of the case's own.
#include "webconf_box.h"

#include "board.h"
#include "own_namespace.h"
#include "run_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

const char kDoc[] = R"({"version":"V1.0_H0A_A08","devicetype":"tx4k","netinfo":{"ip":"192.168.1.50",)"
                    R"("netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55",)"
                    R"("tx_ip":"192.168.1.60","stream_id":1,"network_mod":0},"resolution":3,"x":[1]})";

// Builds the complete expected answer. Most checks compare with EXPECT_EQ, so H("") stands for the
// header alone with no body, which is a different outcome from H("Failed").
std::string H(const std::string &body)
{
    return kHeader + body;
}

// Builds a new WebconfBox inside its own namespaces for each call, so that files, segment contents
// and installers of one table row cannot reach the next. The box lives only as long as the inner
// lambda, so prepare has to do its checks there and keep no reference to it. A null document gives
// the box of WithoutTheSegment.
template <typename Prepare>
void OnBox(const char *document, Prepare prepare)
{
    InBoxNamespaces([&] {
        WebconfBox box(document);
        prepare(box);
    });
}

// One table of single requests. Three outcomes are kept apart: a value or OK, the word Failed, and
// an empty body, which is what storing a resolution gives when the document has no such member or
// does not parse. Each row also fixes whether device_config.ini may appear, so a read or a refused
// write that creates the file is caught.
TEST(ActionsTest, ReadAndWriteActions)
{
    struct Case {
        const char *what;
        const char *document;
        const char *query;
        std::string answer;
        const char *file;        // device_config.ini afterwards; null: not written
        const char *segmentHas;  // a text the segment then holds
    };
    // network_mod occurs twice. The one inside netinfo is the document's member, while the outer
    // one is reported separately; LongDistanceLinkIsWrittenAndReportedBack shows it following the
    // link mode that was set.
    const std::string netAnswer =
        R"({"devicetype":"tx4k","netinfo":{"ip":"192.168.1.50","netmask":"255.255.255.0",)"
        R"("gateway":"192.168.1.1","mac":"00:11:22:33:44:55","tx_ip":"192.168.1.60",)"
        R"("stream_id":1,"network_mod":0},"network_mod":0,"dev_version":"V1.0_H0A_A08"})";
    // The 14 replaced characters are exactly "resolution":3, that is 12 for the quoted name, one
    // for the colon and one for the digit. The offset comes from a second copy of the same text,
    // so it holds for the first. The string must outlive the table, because a row keeps its
    // c_str() pointer.
    const std::string resFive = std::string(kDoc).replace(std::string(kDoc).find("\"resolution\":3"),
                                                          14, "\"resolution\":5");
    const Case cases[] = {
        {"network settings", kDoc, "info_select_idx=0", H(netAnswer), nullptr, nullptr},
        {"no version: ten zeros", R"({"devicetype":1,"netinfo":{}})", "info_select_idx=0",
         H(R"({"devicetype":1,"netinfo":{},"network_mod":0,"dev_version":"0000000000"})"), nullptr, nullptr},
        {"no devicetype", R"({"netinfo":{}})", "info_select_idx=0", H("Failed"), nullptr, nullptr},
        {"resolution", kDoc, "info_select_idx=2", H("3"), nullptr, nullptr},
        {"no resolution", R"({"a":1})", "info_select_idx=2", H("Failed"), nullptr, nullptr},
        {"store resolution", kDoc, "info_select_idx=3;Resolution=5", H("OK"), resFive.c_str(), "\"resolution\":5,"},
        {"resolution misnamed", kDoc, "info_select_idx=3;Res=5", H("Failed"), nullptr, "\"resolution\":3,"},
        {"resolution missing in document", R"({"a":1})", "info_select_idx=3;Resolution=5", H(""), nullptr, nullptr},
        {"unparsable text, read", "{bad", "info_select_idx=2", H("Failed"), nullptr, nullptr},
        {"unparsable text, write", "{bad", "info_select_idx=3;Resolution=5", H(""), nullptr, "{bad"},
        {"action 9", kDoc, "info_select_idx=9", H("Failed"), nullptr, nullptr},
        {"negative action", kDoc, "info_select_idx=-1", H("Failed"), nullptr, nullptr},
        {"first name other", kDoc, "select=0", H("Failed"), nullptr, nullptr},
        {"no query string", kDoc, nullptr, H("Failed"), nullptr, nullptr},
        {"system info", kDoc, "info_select_idx=4",
         H(R"({"system_info":{"log_name":"debug_log_0.txt","dev_version":"V1.0_H0A_A08"}})"), nullptr, nullptr},
        {"network set", kDoc,
         "info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;ipv4_gateway=10.0.0.1;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=1",
         H("OK"),
         R"({"version":"V1.0_H0A_A08","devicetype":"tx4k","netinfo":{"ip":"10.0.0.2",)"
         R"("netmask":"255.0.0.0","gateway":"10.0.0.1","mac":"02:00:00:00:00:01",)"
         R"("tx_ip":"10.0.0.3","stream_id":7,"network_mod":1},"resolution":3,"x":[1]})",
         nullptr},
        {"network set, address too long", kDoc,
         "info_select_idx=1;ipv4_addr=100.100.100.1000;ipv4_mask=255.0.0.0;ipv4_gateway=10.0.0.1;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=1",
         H("Failed"), nullptr, "\"ip\":\"192.168.1.50\""},
        {"network set, one missing", kDoc,
         "info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;ipv4_gateway=10.0.0.1;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7",
         H("Failed"), nullptr, "\"ip\":\"192.168.1.50\""},
    };
    for (const Case &c : cases) {
        OnBox(c.document, [&](WebconfBox &box) {
            EXPECT_EQ(box.Request(c.query), c.answer) << c.what;
            // Checked in both directions: a row with a null file fails if the request wrote one.
            EXPECT_EQ(box.box().Exists("/customer/device_config.ini"), c.file != nullptr) << c.what;
            if (c.file != nullptr) {
                EXPECT_EQ(box.box().Read("/customer/device_config.ini"), c.file) << c.what;
                // A change that has reached the file must no longer count as pending, otherwise
                // action 8 would save it again.
                EXPECT_EQ(box.segment()->changed, 0u) << c.what;
            }
            if (c.segmentHas != nullptr) {
                EXPECT_THAT(box.segment()->text, HasSubstr(c.segmentHas)) << c.what;
            }
        });
    }
}

// The second request carries the value already stored. Putting "stale" in the file between the two
// makes the second save visible: skipping the write because the resolution is unchanged would
// leave "stale" behind.
TEST(ActionsTest, StoringTheResolutionTwiceSavesTwice)
{
    OnBox(kDoc, [](WebconfBox &box) {
        EXPECT_EQ(box.Request("info_select_idx=3;Resolution=5"), H("OK"));
        box.box().Write("/customer/device_config.ini", "stale");
        EXPECT_EQ(box.Request("info_select_idx=3;Resolution=5"), H("OK"));
        EXPECT_THAT(box.box().Read("/customer/device_config.ini"), HasSubstr("\"resolution\":5,"));
    });
}

// Mode 0 gives the 100 Mbit line, and both 1 and 2 give the 10 Mbit line. Mode 2 is then reported
// as 1, so the reported value is a yes or no about the long-distance link and not an echo of the
// number sent.
TEST(ActionsTest, LongDistanceLinkIsWrittenAndReportedBack)
{
    struct Case {
        const char *mode;
        const char *line;
        int reported;
    };
    const Case cases[] = {
        {"1", "./ethtool-strip -s eth0 speed 10 duplex full\n", 1},
        {"0", "./ethtool-strip -s eth0 speed 100 duplex full\n", 0},
        {"2", "./ethtool-strip -s eth0 speed 10 duplex full\n", 1},
    };
    for (const Case &c : cases) {
        OnBox(kDoc, [&](WebconfBox &box) {
            // Ends at the equals sign so that the mode of the row can be appended as the last
            // value.
            std::string query = "info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;"
                                "ipv4_gateway=10.0.0.1;ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;"
                                "stream_chn=7;network_mod=";
            EXPECT_EQ(box.Request((query + c.mode).c_str()), H("OK")) << c.mode;
            EXPECT_EQ(box.box().Read("/customer/DistanceMode.sh"), c.line) << c.mode;
            // The leading "}," closes netinfo, so the match can only be the outer network_mod.
            // Without it the member inside netinfo could satisfy the search.
            EXPECT_THAT(box.Request("info_select_idx=0"),
                        HasSubstr("},\"network_mod\":" + std::to_string(c.reported) + ",")) << c.mode;
        });
    }
}

// With no segment the document actions answer Failed, but two still do part of their work: system
// info falls back to the version of ten zeros, and reboot answers FailedOK because only its saving
// half fails.
TEST(ActionsTest, WithoutTheSegment)
{
    struct Case {
        const char *query;
        std::string answer;
    };
    const Case cases[] = {
        {"info_select_idx=0", H("Failed")},
        {"info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;ipv4_gateway=10.0.0.1;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=1",
         H("Failed")},
        {"info_select_idx=2", H("Failed")},
        {"info_select_idx=3;Resolution=5", H("Failed")},
        {"info_select_idx=4", H(R"({"system_info":{"log_name":"debug_log_0.txt","dev_version":"0000000000"}})")},
        {"info_select_idx=8", H("FailedOK")},
    };
    for (const Case &c : cases) {
        OnBox(nullptr, [&](WebconfBox &box) {
            EXPECT_EQ(box.Request(c.query), c.answer) << c.query;
            EXPECT_FALSE(box.box().Exists("/customer/device_config.ini")) << c.query;
        });
    }
}

// Action 8 answers in two parts, first the save and then the reboot request. With changed at 0 the
// save part is Failed and the reboot is still asked for; with changed at 1 the answer becomes
// OKOK.
TEST(ActionsTest, RebootSavesThePendingChangeAndAsksTheBoard)
{
    OnBox(kDoc, [](WebconfBox &box) {
        EXPECT_FALSE(box.box().Exists(std::string("/") + BoardRebootRequest));
        EXPECT_EQ(box.Request("info_select_idx=8"), H("FailedOK"));  // nothing to save
        EXPECT_TRUE(box.box().Exists(std::string("/") + BoardRebootRequest));

        // Changes the segment directly, with no request involved, so the saved file can only have
        // come from the shared text. The flag has to be set as well, since the save depends on it.
        strcpy(box.segment()->text, R"({"resolution":7})");
        box.segment()->changed = 1;
        EXPECT_EQ(box.Request("info_select_idx=8"), H("OKOK"));
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), R"({"resolution":7})");
        EXPECT_EQ(box.segment()->changed, 0u);
    });
}

// Without a defaults file the reset fails and creates nothing. With one, the file goes from
// resolution 9 to 1 while the segment keeps 3: the reset acts on the stored file and leaves the
// document in memory alone.
TEST(ActionsTest, ResetCopiesTheDefaults)
{
    OnBox(kDoc, [](WebconfBox &box) {
        EXPECT_EQ(box.Request("info_select_idx=5"), H("Failed"));
        EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));
        box.box().Write("/customer/device_config_default.ini", R"({"resolution":1})");
        box.box().Write("/customer/device_config.ini", R"({"resolution":9})");
        EXPECT_EQ(box.Request("info_select_idx=5"), H("OK"));
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), R"({"resolution":1})");
        EXPECT_THAT(box.segment()->text, HasSubstr("\"resolution\":3,"));
    });
}

// Logs are copied to the web folder at the time of the request. The first request finds only log 0
// and must not make an empty log 1; once log 1 exists, a second request publishes it too.
TEST(ActionsTest, SystemInfoPublishesTheLogs)
{
    OnBox(kDoc, [](WebconfBox &box) {
        box.box().Write("/customer/debug_log_0.txt", "media log");
        EXPECT_THAT(box.Request("info_select_idx=4"), EndsWith("\"dev_version\":\"V1.0_H0A_A08\"}}"));
        EXPECT_EQ(box.box().Read("/tmp/app/web/www/debug_log_0.txt"), "media log");
        EXPECT_FALSE(box.box().Exists("/tmp/app/web/www/debug_log_1.txt"));
        box.box().Write("/customer/debug_log_1.txt", "agent log");
        box.Request("info_select_idx=4");
        EXPECT_EQ(box.box().Read("/tmp/app/web/www/debug_log_1.txt"), "agent log");
    });
}

// A multipart body with one file part. Each delimiter is "--" plus the boundary, and the last one
// has "--" after it as well. The line break before the closing delimiter belongs to the delimiter,
// so it must not end up in the stored file. The file name goes in unescaped, backslashes included.
std::string Upload(const std::string &fileName, const std::string &content)
{
    return "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/gzip\r\n\r\n" + content + "\r\n--b0--\r\n";
}
// The boundary must stay the b0 that Upload writes into the body, or the parts cannot be found.
const char kUploadType[] = "multipart/form-data; boundary=b0";

TEST(ActionsTest, UploadStoresAPlainNameInTmp)
{
    struct Case {
        const char *clientName;
        const char *stored;  // box path; null: refused
    };
    const Case cases[] = {
        {"C:\\fw\\up.tar.gz", "/tmp/up.tar.gz"},
        {"/home/me/fw/HDMI_V2.1.tar.gz", "/tmp/HDMI_V2.1.tar.gz"},
        {"", "/tmp/update_app.tar.gz"},
        {"..", nullptr},
        {"fw\\", "/tmp/update_app.tar.gz"},
        {"a-name-that-makes-the-target-path-longer-than-its-field-x.tar.gz", nullptr},
    };
    for (const Case &c : cases) {
        OnBox(kDoc, [&](WebconfBox &box) {
            std::string answer = box.Request("info_select_idx=6", kUploadType, Upload(c.clientName, "pkg\0data"));
            // Success adds no text after the upload header, so a stored file is recognised by the
            // absence of Failed.
            EXPECT_EQ(answer, H(std::string(kUploadBodyHeader) + (c.stored != nullptr ? "" : "Failed"))) << c.clientName;
            if (c.stored != nullptr) {
                EXPECT_EQ(box.box().Read(c.stored), "pkg") << c.clientName;
                struct stat st;
                ASSERT_EQ(stat(box.box().Path(c.stored).c_str(), &st), 0);
                // Masking 0744 with ~0022 removes nothing, because group and others have no write
                // bit in it: the file must be exactly 0744, executable for its owner.
                EXPECT_EQ(st.st_mode & 0777, 0744u & ~0022u) << c.clientName;
            }
        });
    }
}

// Covers a request with no upload body, a form field that has no filename and so is not a file,
// and a target name already taken by a link.
TEST(ActionsTest, UploadErrors)
{
    OnBox(kDoc, [](WebconfBox &box) {
        const std::string twice = H(kUploadBodyHeader);
        EXPECT_EQ(box.Request("info_select_idx=6"), twice + "Failed");
        const std::string textField = "--b0\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--b0--";
        EXPECT_EQ(box.Request("info_select_idx=6", kUploadType, textField), twice + "Failed");
        // A link left in /tmp under the package's name is replaced, not followed.
        box.box().Write("/customer/target", "keep");
        ASSERT_EQ(symlink(box.box().Path("/customer/target").c_str(), box.box().Path("/tmp/up.tar.gz").c_str()), 0);
        EXPECT_EQ(box.Request("info_select_idx=6", kUploadType, Upload("up.tar.gz", "evil")), twice);
        EXPECT_EQ(box.box().Read("/customer/target"), "keep");
        struct stat st;
        // lstat looks at the name itself. stat would follow a link and report a regular file even
        // if the link were still there.
        ASSERT_EQ(lstat(box.box().Path("/tmp/up.tar.gz").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(box.box().Read("/tmp/up.tar.gz"), "evil");
    });
}

// The answer is built in the order of the work: the names unpacked, the installer's own output,
// then the status. The recorded version is the package name after "HDMI_", suffix included, so
// HDMI_V2.1.tar.gz gives V2.1.tar.gz. The package is removed afterwards.
TEST(ActionsTest, InstallUnpacksRunsTheInstallerAndRecordsTheVersion)
{
    OnBox(kDoc, [](WebconfBox &box) {
        MakePackage(box.box(), "HDMI_V2.1.tar.gz", true);
        std::string answer = box.Request("info_select_idx=7;update_file_name=HDMI_V2.1.tar.gz");
        EXPECT_THAT(answer, StartsWith(kHeader));
        EXPECT_THAT(answer, HasSubstr("upgrade_app/install.sh\n"));
        EXPECT_THAT(answer, HasSubstr("upgrade_app/readme.txt\n"));
        EXPECT_THAT(answer, EndsWith("install ran\n{\"upgrade_status\":{\"status\":\"OK\"}}"));
        EXPECT_EQ(box.box().Read("/tmp/installed"), "installed\n");
        EXPECT_FALSE(box.box().Exists("/tmp/HDMI_V2.1.tar.gz"));
        EXPECT_THAT(box.segment()->text, StartsWith(R"({"version":"V2.1.tar.gz","devicetype")"));
        EXPECT_EQ(box.segment()->changed, 1u);
        EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));  // saved by action 8
    });
}

// In the machine's own process table (not a box's) the installer of a package is
// never run.
TEST(ActionsTest, InstallerNeverRunsInTheMachinesNamespaces)
{
    // Only the IPC namespace is new here, unlike in OnBox, so the process table is still the
    // machine's. The package is the one that installs in the test above, which leaves the
    // namespace as the reason for the failure.
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(kDoc);
        MakePackage(box.box(), "HDMI_V2.1.tar.gz", true);
        EXPECT_THAT(box.Request("info_select_idx=7;update_file_name=HDMI_V2.1.tar.gz"),
                    EndsWith("{\"upgrade_status\":{\"status\":\"Failed\"}}"));
        EXPECT_FALSE(box.box().Exists("/tmp/installed"));
        EXPECT_THAT(box.segment()->text, HasSubstr("\"version\":\"V1.0_H0A_A08\""));
    });
}

// Whatever is refused or fails, nothing runs, the old installer left in /tmp by an
// earlier package included, and the recorded version stays.
TEST(ActionsTest, InstallRefusals)
{
    struct Case {
        const char *what;
        const char *query;
        // Runs after the loop has placed the good package and the old installer, so a row can add
        // its own package to them.
        std::function<void(const TempBoxRoot &)> prepare;
        std::string answer;
    };
    // Compared as a whole, so it also demands that no unpacked names and no installer output come
    // before the status.
    const std::string failedInstall = H("{\"upgrade_status\":{\"status\":\"Failed\"}}");
    const auto none = [](const TempBoxRoot &) {};
    // Names refused outright answer plain Failed; names that pass but cannot be installed answer
    // with a status. From /tmp, ../tmp/pkg_V9.9.tar.gz leads to the package the loop builds, so
    // that row is refused for its directory and not because the package is absent.
    const Case cases[] = {
        {"name of 6", "info_select_idx=7;update_file_name=a.gzip", none, H("Failed")},
        {"name with a directory", "info_select_idx=7;update_file_name=../tmp/pkg_V9.9.tar.gz", none, H("Failed")},
        {"misnamed", "info_select_idx=7;file=HDMI_V2.1.tar.gz", none, H("Failed")},
        {"no such package", "info_select_idx=7;update_file_name=HDMI_V3.0.tar.gz", none, failedInstall},
        {"short version", "info_select_idx=7;update_file_name=HDMIxV3.gz", none, failedInstall},
        {"random bytes", "info_select_idx=7;update_file_name=junk_V3.0.tar.gz",
         [](const TempBoxRoot &box) {
             // Repeatable bytes, so a failure can be reproduced. They start 0, 138, 25, which is
             // not the 31, 139 that opens a gzip file.
             std::string junk(3000, '\0');
             for (size_t i = 0; i < junk.size(); i++)
                 junk[i] = static_cast<char>(i * 7919 % 251);
             box.Write("/tmp/junk_V3.0.tar.gz", junk);
         },
         failedInstall},
        {"a link in the package", "info_select_idx=7;update_file_name=HDMI_V4.0.tar.gz",
         [](const TempBoxRoot &box) {
             box.Write("/pkg/upgrade_app/install.sh", "#!/bin/sh\necho new >\"$BOX_ROOT/tmp/installed\"\n");
             // The installer is made executable so that the link beside it, and not a missing
             // permission, is what stops the package.
             chmod(box.Path("/pkg/upgrade_app/install.sh").c_str(), 0755);
             ASSERT_EQ(symlink(box.Path("/customer").c_str(), box.Path("/pkg/upgrade_app/out").c_str()), 0);
             ASSERT_EQ(kes::test::RunCommand({"tar", "-czf", box.Path("/tmp/HDMI_V4.0.tar.gz"), "-C",
                                              box.Path("/pkg"), "upgrade_app"}),
                       0);
         },
         failedInstall},
    };
    for (const Case &c : cases) {
        OnBox(kDoc, [&](WebconfBox &box) {
            MakePackage(box.box(), "pkg_V9.9.tar.gz", true);
            box.box().Write("/tmp/upgrade_app/install.sh", "#!/bin/sh\necho old >\"$BOX_ROOT/tmp/installed\"\n");
            chmod(box.box().Path("/tmp/upgrade_app/install.sh").c_str(), 0755);
            c.prepare(box.box());
            EXPECT_EQ(box.Request(c.query), c.answer) << c.what;
            EXPECT_THAT(box.segment()->text, HasSubstr("\"version\":\"V1.0_H0A_A08\"")) << c.what;
            // The old and the new installer write to this same path, so its absence rules out
            // both.
            EXPECT_FALSE(box.box().Exists("/tmp/installed")) << c.what;
            EXPECT_FALSE(box.box().Exists("/tmp/upgrade_app/out")) << c.what;
        });
    }
}

// A package that unpacks replaces what an earlier one left: only its own installer
// can run.
TEST(ActionsTest, InstallClearsTheFolderOfTheLastPackage)
{
    // The new package has no installer, so any run could only be the old one. readme.txt shows
    // that the package did unpack, and the missing stale.txt shows that the folder was emptied
    // first instead of being unpacked over.
    OnBox(kDoc, [](WebconfBox &box) {
        box.box().Write("/tmp/upgrade_app/install.sh", "#!/bin/sh\necho old >\"$BOX_ROOT/tmp/installed\"\n");
        chmod(box.box().Path("/tmp/upgrade_app/install.sh").c_str(), 0755);
        box.box().Write("/tmp/upgrade_app/stale.txt", "from the last package");
        MakePackage(box.box(), "update_V5.0.tar.gz", false);
        EXPECT_THAT(box.Request("info_select_idx=7;update_file_name=update_V5.0.tar.gz"),
                    EndsWith("{\"upgrade_status\":{\"status\":\"Failed\"}}"));
        EXPECT_FALSE(box.box().Exists("/tmp/installed"));
        EXPECT_FALSE(box.box().Exists("/tmp/upgrade_app/stale.txt"));
        EXPECT_TRUE(box.box().Exists("/tmp/upgrade_app/readme.txt"));
        EXPECT_THAT(box.segment()->text, HasSubstr("\"version\":\"V1.0_H0A_A08\""));
    });
}

TEST(ActionsTest, PackageWithoutInstaller)
{
    OnBox(kDoc, [](WebconfBox &box) {
        MakePackage(box.box(), "update_app.tar.gz", false);
        // The status follows the last unpacked name directly, so nothing ran in between. The
        // package is removed even though the install failed, while the unpacked folder stays.
        EXPECT_THAT(box.Request("info_select_idx=7;update_file_name=update_app.tar.gz"),
                    EndsWith("upgrade_app/readme.txt\n{\"upgrade_status\":{\"status\":\"Failed\"}}"));
        EXPECT_TRUE(box.box().Exists("/tmp/upgrade_app/readme.txt"));
        EXPECT_FALSE(box.box().Exists("/tmp/update_app.tar.gz"));
    });
}

} // namespace
