// The box's web server on a test LAN, for the tests that ask it: the box host runs
// netinit (the segment from a fixture configuration) and then the boa launcher,
// in IPC, mount and PID namespaces of their own as on a booted box (so whatever an
// upgrade's installer does, it never does in the machine's), over a box root of
// the test's own that holds the web tree and what the build adds to it; rx is the
// client's host (a test may add more).
#pragma once

#include "board.h"

#include "run_command.h"
#include "temp_box_root.h"
#include "test_lan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The hardware address the fixture configuration gives the box.
const char kMac[] = "02:00:00:77:00:02";

class WebconfLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kes::test::TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        lan_ = std::make_unique<kes::test::TestLan>(hosts_);
        ASSERT_TRUE(lan_->ok());
        std::ofstream(box_.Root() + "/" + BoardRootMarker).close();
        const std::string web = box_.Path("/tmp/app/web");
        // The box's /tmp/app: the web tree, and what the build adds to it (the
        // launcher, webconf in the web tree's cgi-bin).
        ASSERT_EQ(kes::test::RunCommand({"cp", "-r", KES_WEB_TREE, box_.Path("/tmp/app/")}), 0);
        ASSERT_EQ(kes::test::RunCommand({"cp", "-r", KES_BUILT_APP "/.", box_.Path("/tmp/app/")}), 0);
        // The box keeps the address the LAN gave it, so that rx can reach it.
        box_.Write("/customer/device_config.ini",
                   R"({"version":"V1.0_H0A_A08","devicetype":"tx","netinfo":{"ip":")" +
                       lan_->Addr("box") + R"(","netmask":"255.255.255.0","gateway":")" +
                       lan_->Addr("rx") + R"(","mac":")" + kMac +
                       R"(","tx_ip":"0.0.0.0","stream_id":0,"network_mod":0},"resolution":3)" + extra_ + "}");

        server_ = lan_->Spawn("box", {"env", "BOX_ROOT=" + box_.Root(), "unshare", "--ipc", "--mount", "--pid", "--fork", "--kill-child",
                                      "--mount-proc", "sh", "-c",
                                      "\"$0\" >\"$BOX_ROOT/netinit.log\" && exec \"$1\" -c \"$2\"",
                                      KES_NETINIT, box_.Path("/tmp/app/boa"), web + "/"});
        ASSERT_GT(server_, 0);
        for (int i = 0; i < 50 && !Serving(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(Serving()) << box_.Read("/netinit.log") << box_.Read("/tmp/boa.log");
    }

    void TearDown() override
    {
        // unshare passes no signal on to the namespaces' first process; killed, it
        // takes that process and with it everything in the namespaces along.
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
    }

    bool Serving() const
    {
        return lan_->Run("rx", {"curl", "-sf", "-o", "/dev/null", "--max-time", "1", Url("")}) == 0;
    }

    std::string Url(const std::string &path) const { return "http://" + lan_->Addr("box") + "/" + path; }

    // What curl on rx receives as the body for query; extra: more curl words.
    std::string Ask(const std::string &query, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(Url("cgi-bin/webconf.cgi?" + query));
        std::string out;
        EXPECT_EQ(lan_->Run("rx", argv, &out), 0) << query;
        return out;
    }

    // The path of webconf in the box's web tree, as the processes the server starts
    // show it.
    std::string Webconf() const { return box_.Path("/tmp/app/web/cgi-bin/webconf.cgi"); }

    TempBoxRoot box_;
    std::unique_ptr<kes::test::TestLan> lan_;
    int server_ = -1;
    std::string extra_;  // more members at the end of the fixture configuration
    std::vector<std::string> hosts_ = {"box", "rx"};  // the LAN's hosts
};
