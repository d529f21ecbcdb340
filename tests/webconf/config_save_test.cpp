// Saving the configuration when the box is not healthy: a full disk, two requests
// at once, a document that no longer fits, values netinit would refuse. Whatever
// happens, the file on the flash is the old one or the new one, and an answer of
// "Failed" (or none) means that nothing at all has changed.
#include "webconf_box.h"

#include "own_namespace.h"

#include <cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;

const char kDoc[] = R"({"version":"V1.0_H0A_A08","devicetype":"tx","netinfo":{"ip":"192.168.1.50",)"
                    R"("netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55",)"
                    R"("tx_ip":"192.168.1.60","stream_id":1,"network_mod":0},"resolution":3})";

std::string H(const std::string &body)
{
    return kHeader + body;
}

std::string SetNetwork(const std::string &ip, const std::string &mac = "02:00:00:00:00:01",
                       const std::string &mode = "1")
{
    return "info_select_idx=1;ipv4_addr=" + ip + ";ipv4_mask=255.255.255.0;ipv4_gateway=10.0.0.1;ipv4_mac=" + mac +
           ";TX_ip=10.0.0.3;stream_chn=7;network_mod=" + mode;
}

// The box's /customer on a file system of its own, filled to the last block, with
// the saved configuration on it.
void FillCustomer(const TempBoxRoot &box)
{
    const std::string customer = box.Path("/customer");
    ASSERT_EQ(mount("tmpfs", customer.c_str(), "tmpfs", 0, "size=64k"), 0);
    box.Write("/customer/device_config.ini", kDoc);
    box.Write("/customer/DistanceMode.sh", "./ethtool-strip -s eth0 speed 100 duplex full\n");
    FILE *fill = fopen(box.Path("/customer/fill").c_str(), "w");
    ASSERT_NE(fill, nullptr);
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), fill) == block.size() && fflush(fill) == 0) {
    }
    fclose(fill);
}

TEST(ConfigSaveTest, FullDiskKeepsTheOldFileAndChangesNothing)
{
    InOwnNamespaces(CLONE_NEWIPC | CLONE_NEWNS, [] {
        WebconfBox box(kDoc);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        FillCustomer(box.box());
        EXPECT_EQ(box.Request("info_select_idx=3;Resolution=5"), H("Failed"));
        EXPECT_EQ(box.Request(SetNetwork("10.0.0.2").c_str()), H("Failed"));
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), kDoc);
        EXPECT_EQ(box.box().Read("/customer/DistanceMode.sh"), "./ethtool-strip -s eth0 speed 100 duplex full\n");
        // Nothing is left pending either: the page said "Failed".
        EXPECT_STREQ(box.segment()->text, kDoc);
        EXPECT_EQ(box.segment()->changed, 0u);
        EXPECT_EQ(box.Request("info_select_idx=2"), H("3"));

        // Room again: the same request is saved whole.
        ASSERT_EQ(remove(box.box().Path("/customer/fill").c_str()), 0);
        EXPECT_EQ(box.Request("info_select_idx=3;Resolution=5"), H("OK"));
        EXPECT_THAT(box.box().Read("/customer/device_config.ini"), HasSubstr("\"resolution\":5}"));
    });
}

// A document that no longer fits the segment is not stored, and the link script
// stays as it was: the answer is the one for nothing to save.
TEST(ConfigSaveTest, DocumentTooLongForTheSegmentChangesNothing)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        std::string doc = kDoc;
        doc.insert(doc.size() - 1, R"(,"pad":")" + std::string(1010 - doc.size() - 9, 'p') + "\"");
        ASSERT_EQ(doc.size(), 1010u);
        WebconfBox box(doc.c_str());
        box.box().Write("/customer/DistanceMode.sh", "./ethtool-strip -s eth0 speed 100 duplex full\n");
        const char query[] = "info_select_idx=1;ipv4_addr=100.100.100.200;ipv4_mask=255.255.255.0;"
                             "ipv4_gateway=100.100.100.100;ipv4_mac=02:00:00:00:00:01;"
                             "TX_ip=100.100.100.100;stream_chn=1234567;network_mod=1";
        EXPECT_EQ(box.Request(query), H(""));
        EXPECT_EQ(box.box().Read("/customer/DistanceMode.sh"), "./ethtool-strip -s eth0 speed 100 duplex full\n");
        EXPECT_EQ(box.segment()->text, doc);
        EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));
    });
}

// What netinit would refuse at boot is refused here: the page gets "Failed" and the
// trace names the member, the value and why.
TEST(ConfigSaveTest, ValuesNetinitWouldRefuseAreNotStored)
{
    struct Case {
        std::string query;
        const char *trace;
    };
    const Case cases[] = {
        {SetNetwork("999.1.1.1"), "ip '999.1.1.1' is not an IPv4 address (a number above 255)\n"},
        {SetNetwork("10.77.3.002"), "ip '10.77.3.002' is not an IPv4 address (a number with a leading zero)\n"},
        {SetNetwork("10.0.0.2", "02:00:00:00:00"), "mac '02:00:00:00:00' is not a hardware address\n"},
        {"info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.255.0;ipv4_gateway=10.0.0.1;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=0",
         "netmask '255.255.0' is not an IPv4 address\n"},
        {"info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.255.255.0;ipv4_gateway=;"
         "ipv4_mac=02:00:00:00:00:01;TX_ip=10.0.0.3;stream_chn=7;network_mod=0",
         "gateway '' is not an IPv4 address\n"},
    };
    for (const Case &c : cases) {
        InOwnNamespaces(CLONE_NEWIPC, [&] {
            WebconfBox box(kDoc);
            EXPECT_EQ(box.Request(c.query.c_str()), H("Failed")) << c.query;
            EXPECT_FALSE(box.box().Exists("/customer/device_config.ini")) << c.query;
            EXPECT_FALSE(box.box().Exists("/customer/DistanceMode.sh")) << c.query;
            EXPECT_STREQ(box.segment()->text, kDoc) << c.query;
            EXPECT_THAT(box.box().Read("/tmp/app/web/debug_log_0.txt"), HasSubstr(c.trace)) << c.query;
        });
    }
}

// Requests of two kinds at once, each a process of its own as under the web
// server: every file a reader sees is a whole document, and at the end both kinds
// of change are in it.
TEST(ConfigSaveTest, ConcurrentSavesLoseNothing)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(kDoc);
        box.box().Write("/customer/device_config.ini", kDoc);
        const int kRounds = 60;
        auto worker = [&](int kind) {
            pid_t pid = fork();
            if (pid != 0)
                return pid;
            for (int i = 1; i <= kRounds; i++) {
                std::string query = kind == 0 ? "info_select_idx=3;Resolution=" + std::to_string(i)
                                              : SetNetwork("10.0.0." + std::to_string(i));
                if (box.Request(query.c_str()) != H("OK"))
                    _exit(1);
            }
            _exit(0);
        };
        pid_t writers[] = {worker(0), worker(1)};
        int broken = 0;
        int alive = 2;
        while (alive > 0) {
            cJSON *doc = cJSON_Parse(box.box().Read("/customer/device_config.ini").c_str());
            broken += cJSON_IsObject(doc) ? 0 : 1;
            cJSON_Delete(doc);
            alive = 0;
            for (pid_t pid : writers)
                alive += waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
        }
        EXPECT_EQ(broken, 0);
        const std::string saved = box.box().Read("/customer/device_config.ini");
        EXPECT_THAT(saved, HasSubstr("\"resolution\":" + std::to_string(kRounds)));
        EXPECT_THAT(saved, HasSubstr("\"ip\":\"10.0.0." + std::to_string(kRounds) + "\""));
        EXPECT_EQ(std::string(box.segment()->text), saved);
    });
}

// Restoring the defaults replaces the file whole, as a save does: a reader beside
// 110 restores, each after a save of another document, never sees an empty or
// partial file, only the saved document or the defaults.
TEST(ConfigSaveTest, RestoresBesideAReaderAreWhole)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(kDoc);
        const std::string defaults = R"({"version":"V1.0","devicetype":"tx","resolution":1,"pad":")" +
                                     std::string(600, 'd') + "\"}";
        box.box().Write("/customer/device_config_default.ini", defaults);
        box.box().Write("/customer/device_config.ini", kDoc);
        const int kRestores = 110;
        pid_t writer = fork();
        if (writer == 0) {
            for (int i = 1; i <= kRestores; i++) {
                const std::string save = "info_select_idx=3;Resolution=" + std::to_string(i);
                if (box.Request(save.c_str()) != H("OK") || box.Request("info_select_idx=5") != H("OK"))
                    _exit(1);
            }
            _exit(0);
        }
        int reads = 0, whole = 0;
        int status = 0;
        do {
            const std::string text = box.box().Read("/customer/device_config.ini");
            cJSON *doc = cJSON_Parse(text.c_str());
            reads++;
            whole += cJSON_IsObject(doc) && (text == defaults || text.find("\"resolution\":") != std::string::npos) ? 1 : 0;
            cJSON_Delete(doc);
        } while (waitpid(writer, &status, WNOHANG) == 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(whole, reads);
        EXPECT_GT(reads, kRestores);
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), defaults);
    });
}

} // namespace
