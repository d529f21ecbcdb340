// netinit on a test LAN: the program runs inside the box host with a box root, and
// the kernel of that host says what eth0 became. The test process has an IPC
// namespace of its own, which the program inherits, so the segment it leaves is
// this test's alone.
#include "board.h"
#include "segments.h"

#include "temp_box_root.h"
#include "test_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

using kes::test::TestLan;
using testing::HasSubstr;
using testing::Not;

namespace {

const char kGood[] = R"({"version":"V1.0_H00_A00","netinfo":{"ip":"192.168.1.50",)"
                     R"("netmask":"255.255.255.0","gateway":"192.168.1.1",)"
                     R"("mac":"00:11:22:33:44:55","tx_ip":"192.168.1.60","stream_id":1,)"
                     R"("network_mod":0},"resolution":3})";

class NetinitLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        ASSERT_EQ(unshare(CLONE_NEWIPC), 0);
        lan_ = std::make_unique<TestLan>(std::vector<std::string>{"box"});
        ASSERT_TRUE(lan_->ok());
        std::ofstream(box_.Root() + "/" + BoardRootMarker).close();
    }

    // What the box host's kernel holds for eth0: addresses, link, routes.
    std::string Eth0() const
    {
        const std::vector<std::vector<std::string>> questions = {
            {"ip", "-4", "-o", "addr", "show", "dev", "eth0"},
            {"ip", "-o", "link", "show", "dev", "eth0"},
            {"ip", "-4", "route", "show"},
        };
        std::string state;
        for (const std::vector<std::string> &argv : questions) {
            std::string out;
            EXPECT_EQ(lan_->Run("box", argv, &out), 0);
            state += out;
        }
        return state;
    }

    int Netinit(const std::string &config, std::string *out)
    {
        box_.Write("/customer/device_config.ini", config);
        return lan_->Run("box", {KES_NETINIT}, out);
    }

    TempBoxRoot box_;
    std::unique_ptr<TestLan> lan_;
};

TEST_F(NetinitLan, SettingsReachEth0AndTheTextTheSegment)
{
    std::string out;
    ASSERT_EQ(Netinit(kGood, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("cmd= ifconfig eth0 hw ether 00:11:22:33:44:55\n"
                               "cmd= ifconfig eth0 192.168.1.50 netmask 255.255.255.0\n"
                               "cmd= route add default gw 192.168.1.1 dev eth0\n"
                               "end\nLoad Config.\n"));

    std::string eth0 = Eth0();
    EXPECT_THAT(eth0, HasSubstr("link/ether 00:11:22:33:44:55 "));
    EXPECT_THAT(eth0, HasSubstr("inet 192.168.1.50/24 "));
    EXPECT_THAT(eth0, Not(HasSubstr("inet 10.77.")));
    EXPECT_THAT(eth0, HasSubstr("default via 192.168.1.1 dev eth0"));

    ConfigSegment *segment = ConfigSegmentOpen();
    ASSERT_NE(segment, nullptr);
    EXPECT_STREQ(segment->text, kGood);
    EXPECT_EQ(segment->changed, 0u);
    SegmentDetach(segment);
}

// A value that fails its rules never reaches a tool, a hardware address that the
// kernel would refuse among them; without a factory copy to fall back on, eth0
// stays as it was, and the run ends with 0.
TEST_F(NetinitLan, BadValueChangesNothing)
{
    struct Case {
        const char *what;
        const char *netinfo;
    };
    const Case cases[] = {
        {"ip not dotted", R"({"ip":"192.168.1","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})"},
        {"ip with octal part", R"({"ip":"192.168.1.050","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})"},
        {"mac with more words", R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55 up"})"},
        {"netmask with shell text", R"({"ip":"192.168.1.50","netmask":"255.0.0.0;ip link set eth0 down","gateway":"192.168.1.1","mac":"00:11:22:33:44:55"})"},
        {"gateway missing", R"({"ip":"192.168.1.50","netmask":"255.255.255.0","mac":"00:11:22:33:44:55"})"},
        {"multicast mac", R"({"ip":"192.168.1.50","netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"01:00:5e:00:00:01"})"},
    };
    const std::string before = Eth0();
    for (const Case &c : cases) {
        std::string config = std::string(R"({"version":"V1.0","netinfo":)") + c.netinfo + "}";
        std::string out;
        EXPECT_EQ(Netinit(config, &out), 0) << c.what << "\n" << out;
        EXPECT_THAT(out, Not(HasSubstr("cmd= "))) << c.what;
        EXPECT_THAT(out, Not(HasSubstr("cmd= ifconfig eth0 192.168.1.50"))) << c.what;
        EXPECT_THAT(out, HasSubstr("Load Config.\n")) << c.what;
        EXPECT_EQ(Eth0(), before) << c.what;
    }
}

// A configuration that a power cut or a full disk left empty or cut short: the box
// comes up on the network with the factory copy, and says why on its console.
TEST_F(NetinitLan, UnusableConfigurationBootsWithTheFactoryCopy)
{
    struct Case {
        const char *what;
        std::string config;
        const char *says;
    };
    const std::string good = kGood;
    const Case cases[] = {
        {"empty", "", "/customer/device_config.ini is not usable (it is empty)"},
        {"cut short", good.substr(0, good.size() / 2), "/customer/device_config.ini is not usable (it is not JSON)"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(lan_->Run("box", {"ip", "addr", "flush", "dev", "eth0"}), 0);
        box_.Write("/config/device_config.ini", kGood);
        std::string out;
        EXPECT_EQ(Netinit(c.config, &out), 0) << c.what << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.says)) << c.what;
        EXPECT_THAT(Eth0(), HasSubstr("inet 192.168.1.50/24")) << c.what << "\n" << out;
        EXPECT_EQ(box_.Read("/customer/device_config.ini"), kGood) << c.what;
        EXPECT_EQ(box_.Read("/customer/device_config.ini.bad"), c.config) << c.what;
    }
}

// A value the rules take but the kernel refuses (here the default route is there
// already, so adding it fails) ends the stored chain at its step; eth0 then takes
// the factory copy's values, the console says why, and the stored file stays.
TEST_F(NetinitLan, KernelRefusalBootsWithTheFactoryValues)
{
    ASSERT_EQ(lan_->Run("box", {"ip", "addr", "add", "192.168.1.99/24", "dev", "eth0"}), 0);
    ASSERT_EQ(lan_->Run("box", {"ip", "route", "add", "default", "via", "192.168.1.1"}), 0);
    box_.Write("/config/device_config.ini", R"({"netinfo":{"ip":"192.168.7.20","netmask":"255.255.255.0",)"
                                            R"("gateway":"192.168.7.1","mac":"02:00:00:00:07:20"}})");
    std::string out;
    ASSERT_EQ(Netinit(kGood, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("cmd= route add default gw 192.168.1.1 dev eth0\nend\n"
                               "the kernel refused gateway '192.168.1.1' (route exit status 7): eth0 takes "
                               "the network values of /config/device_config.ini; "
                               "/customer/device_config.ini stays as it is\n"
                               "cmd= ifconfig eth0 down\n"));
    std::string eth0 = Eth0();
    EXPECT_THAT(eth0, HasSubstr("link/ether 02:00:00:00:07:20 "));
    EXPECT_THAT(eth0, HasSubstr("inet 192.168.7.20/24 "));
    EXPECT_THAT(eth0, Not(HasSubstr("inet 192.168.1.50/")));
    EXPECT_THAT(eth0, HasSubstr("default via 192.168.7.1 dev eth0"));
    EXPECT_THAT(eth0, Not(HasSubstr("default via 192.168.1.1")));
    EXPECT_EQ(box_.Read("/customer/device_config.ini"), kGood);
}

// Outside a box root the program does nothing at all.
TEST_F(NetinitLan, RefusesToStartOutsideABoxRoot)
{
    remove((box_.Root() + "/" + BoardRootMarker).c_str());
    const std::string before = Eth0();
    std::string out;
    EXPECT_NE(Netinit(kGood, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Eth0(), before);
    EXPECT_EQ(ConfigSegmentOpen(), nullptr);
}

} // namespace
