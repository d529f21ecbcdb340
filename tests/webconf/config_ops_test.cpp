// The configuration operations on a segment of the case's own, and the trace files
// a request leaves beside the CGI directory.
#include "config_ops.h"
#include "webconf_box.h"

#include "own_namespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::HasSubstr;

// The result is 1 when the version was read, -2 when the member is missing or does not fit the
// buffer, and -1 when the text does not parse. The value is returned as printed JSON, so a string
// keeps its quotes and a number has none.
TEST(ConfigOpsTest, VersionReadAndReplaced)
{
    struct Case {
        const char *document;
        int rc;
        const char *text;
    };
    // With its two quotes the value takes 64 characters, and the terminating null makes 65, one
    // more than the 64-byte buffer below.
    const std::string longVersion = R"({"version":")" + std::string(62, 'V') + R"("})";
    const Case cases[] = {
        {R"({"version":"V1.0_H0A_A08"})", 1, "\"V1.0_H0A_A08\""},
        {R"({"version":5})", 1, "5"},
        {R"({"resolution":1})", -2, ""},
        {longVersion.c_str(), -2, ""},
        {"not json", -1, ""},
    };
    for (const Case &c : cases) {
        InOwnNamespaces(CLONE_NEWIPC, [&] {
            WebconfBox box(c.document);
            // The configuration calls work on the attached segment, so this comes first, and
            // unload_config ends the case.
            ASSERT_EQ(load_config(), 0);
            char buffer[64] = "";
            EXPECT_EQ(get_image_version(buffer, sizeof(buffer)), c.rc) << c.document;
            if (c.rc == 1) {
                EXPECT_STREQ(buffer, c.text) << c.document;
            }
            unload_config();
        });
    }
}

// Three edits run one after the other on the same segment. Each keeps the order and the values of
// the other members; only the spacing of the original text is lost when the document is printed
// again.
TEST(ConfigOpsTest, EditsKeepTheRestOfTheDocument)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(R"({"version":"V1", "devicetype": {"k":[1,2]},"resolution":"3","z":null})");
        ASSERT_EQ(load_config(), 0);
        // The result is -1 although the version is stored, as the next two checks show, so a
        // caller cannot take it to mean that nothing changed.
        EXPECT_EQ(set_image_version("V2.0"), -1);
        EXPECT_STREQ(box.segment()->text, R"({"version":"V2.0","devicetype":{"k":[1,2]},"resolution":"3","z":null})");
        EXPECT_EQ(box.segment()->changed, 1u);
        // The old value is the string "3" and the new one the number 4: the member is replaced in
        // its place, type included.
        EXPECT_EQ(update_image_resolution(4), 0);
        EXPECT_STREQ(box.segment()->text, R"({"version":"V2.0","devicetype":{"k":[1,2]},"resolution":4,"z":null})");

        // No "netinfo" yet: it is added at the end.
        stNetInfo_t record = {"10.0.0.2", "255.0.0.0", "10.0.0.1", "02:00:00:00:00:01", "10.0.0.3", 2, 0};
        // The record is filled by position. Its first five texts come out as ip, netmask, gateway,
        // mac and tx_ip, and the two numbers as stream_id and network_mod.
        EXPECT_EQ(update_network_info(&record), 0);
        EXPECT_THAT(box.segment()->text,
                    HasSubstr(R"("z":null,"netinfo":{"ip":"10.0.0.2","netmask":"255.0.0.0",)"
                              R"("gateway":"10.0.0.1","mac":"02:00:00:00:00:01","tx_ip":"10.0.0.3",)"
                              R"("stream_id":2,"network_mod":0}})"));
        unload_config();
    });
}

// The document has 1005 characters, and the "netinfo" member would add more than 140. The edit is
// refused as a whole: the text stays as it was and no change is marked, so the save that follows
// reports 1, nothing to do.
TEST(ConfigOpsTest, ADocumentThatNoLongerFitsLeavesTheSegment)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        const std::string document = R"({"resolution":1,"pad":")" + std::string(980, 'p') + R"("})";
        WebconfBox box(document.c_str());
        ASSERT_EQ(load_config(), 0);
        stNetInfo_t record = {"10.0.0.2", "255.0.0.0", "10.0.0.1", "02:00:00:00:00:01", "10.0.0.3", 2, 0};
        EXPECT_EQ(update_network_info(&record), -1);
        EXPECT_EQ(box.segment()->text, document);
        EXPECT_EQ(box.segment()->changed, 0u);
        EXPECT_EQ(save_config(), 1);
        unload_config();
    });
}

// Goes through the four results in turn: -1 before attaching, 1 with nothing pending, 0 when saved
// and -2 when the file cannot be written.
TEST(ConfigOpsTest, SaveResults)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(R"({"resolution":1})");
        EXPECT_EQ(save_config(), -1);  // not attached yet
        ASSERT_EQ(load_config(), 0);
        EXPECT_EQ(save_config(), 1);
        box.segment()->changed = 1;
        // The old file is longer than the new document, so any of it left over after the save
        // would show up in the comparison.
        box.box().Write("/customer/device_config.ini", std::string(2000, 'o'));
        EXPECT_EQ(save_config(), 0);
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), R"({"resolution":1})");
        EXPECT_EQ(box.segment()->changed, 0u);

        box.segment()->changed = 1;
        remove(box.box().Path("/customer/device_config.ini").c_str());
        // remove() deletes a directory only when it is empty, so the file has to go first. Without
        // the directory the save fails and the flag stays set, which keeps the change pending.
        remove(box.box().Path("/customer").c_str());
        EXPECT_EQ(save_config(), -2);
        EXPECT_EQ(box.segment()->changed, 1u);
        unload_config();
    });
}

TEST(TraceTest, FilesBesideTheCgiDirectory)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(R"({"resolution":3})");
        // An older, longer trace is written over from its start, not truncated.
        box.box().Write("/tmp/app/web/debug_log_0.txt", std::string(120, '#'));
        box.Request("info_select_idx=3;Resolution=5");
        const std::string main = "create file ../debug_log_0.txt is ok!\nres=5 \n\n main() destroy config end\n";
        // The new trace has 73 characters, so 47 of the old 120 marks remain behind it.
        EXPECT_EQ(box.box().Read("/tmp/app/web/debug_log_0.txt"), main + std::string(120 - main.size(), '#'));
        EXPECT_EQ(box.box().Read("/tmp/app/web/debug_log_2.txt"),
                  "create file ../debug_log_2.txt is ok!\nupdate res, json={\"resolution\":5} \n");
        // The install trace is not created by storing a resolution; it appears only with the
        // install request below.
        EXPECT_FALSE(box.box().Exists("/tmp/app/web/debug_log_1.txt"));

        // A package never uploaded: the install trace says why, no version is recorded.
        box.Request("info_select_idx=7;update_file_name=HDMI_V2.1.tar.gz");
        EXPECT_EQ(box.box().Read("/tmp/app/web/debug_log_1.txt"),
                  "create file ../debug_log_1.txt is ok!\nnot installed: no package " +
                      box.box().Path("/tmp/HDMI_V2.1.tar.gz") + "\n");
        EXPECT_THAT(box.box().Read("/tmp/app/web/debug_log_0.txt"),
                    HasSubstr("update file name=HDMI_V2.1.tar.gz\n\n main() destroy"));

        box.Request("info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;ipv4_gateway=10.0.0.1;"
                    "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=1");
        EXPECT_THAT(box.box().Read("/tmp/app/web/debug_log_0.txt"),
                    HasSubstr("\n network_set_ip_all ip=10.0.0.2,netmask=255.0.0.0,gateway=10.0.0.1,"
                              "mac=02:00:00:00:00:01,tx_ip=10.0.0.3,stream_chn=7,network_mod=1\n"));
        box.Request("info_select_idx=0");
        EXPECT_THAT(box.box().Read("/tmp/app/web/debug_log_0.txt"), HasSubstr("main() get ip all ret=-1\n"));
    });
}

// Run from anywhere but a directory of the box's /tmp, no trace is kept: its
// relative path could name a file outside the box root.
TEST(TraceTest, NoneOutsideTheBoxTmp)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(R"({"resolution":3})");
        ASSERT_EQ(chdir((box.box().Root() + "/customer").c_str()), 0);
        EXPECT_EQ(TraceUseWorkingDirectory(), -1);
        EXPECT_EQ(box.Request("info_select_idx=2"), std::string(kHeader) + "3");
        // From /customer, the relative name ../debug_log_0.txt would land in the box's root, which
        // is why the file is looked for there. The request itself still answers normally without a
        // trace.
        EXPECT_FALSE(box.box().Exists("/debug_log_0.txt"));
        ASSERT_EQ(chdir((box.box().Root() + "/tmp/app").c_str()), 0);
        EXPECT_EQ(TraceUseWorkingDirectory(), 0);
    });
}

} // namespace
