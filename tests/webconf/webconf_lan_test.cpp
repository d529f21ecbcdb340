// The box's web server on a test LAN: the box host runs netinit (the segment from
// the fixture configuration) and then the boa launcher, both in one IPC namespace
// of their own; curl on the rx host asks webconf through the server, and what curl
// receives and what the box root holds afterwards judge the result.
#include "webconf_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using kes::test::RunCommand;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

TEST_F(WebconfLan, ReadsAndStoresTheConfiguration)
{
    EXPECT_EQ(Ask("info_select_idx=0"),
              R"({"devicetype":"tx","netinfo":{"ip":")" + lan_->Addr("box") +
                  R"(","netmask":"255.255.255.0","gateway":")" + lan_->Addr("rx") + R"(","mac":")" + kMac +
                  R"(","tx_ip":"0.0.0.0","stream_id":0,"network_mod":0},"network_mod":0,"dev_version":"V1.0_H0A_A08"})");
    EXPECT_EQ(Ask("info_select_idx=2"), "3");
    EXPECT_EQ(Ask("info_select_idx=3;Resolution=5"), "OK");
    EXPECT_THAT(box_.Read("/customer/device_config.ini"), HasSubstr(R"("resolution":5})"));
    EXPECT_EQ(Ask("info_select_idx=3;Res=6"), "Failed");
    EXPECT_EQ(Ask("info_select_idx=2"), "5");
    // No page of another site may show an answer in a frame.
    std::string headers;
    EXPECT_EQ(lan_->Run("rx", {"curl", "-s", "-D", "-", "-o", "/dev/null", "--max-time", "5",
                               Url("cgi-bin/webconf.cgi?info_select_idx=2")},
                        &headers),
              0);
    EXPECT_THAT(headers, AllOf(HasSubstr("\r\nX-Frame-Options: DENY\r\n"),
                               HasSubstr("\r\nContent-Security-Policy: frame-ancestors 'none'\r\n")));

    // The page itself, and the trace files beside the CGI directory.
    std::string page;
    EXPECT_EQ(lan_->Run("rx", {"curl", "-sf", "--max-time", "5", Url("")}, &page), 0);
    EXPECT_THAT(page, HasSubstr("<script src=\"app.js\"></script>"));
    EXPECT_THAT(box_.Read("/tmp/app/web/debug_log_0.txt"), StartsWith("create file ../debug_log_0.txt is ok!\n"));
}

TEST_F(WebconfLan, UploadInstallAndReboot)
{
    box_.Write("/pkg/upgrade_app/install.sh",
               "#!/bin/sh\necho \"installed by $0\" >\"$BOX_ROOT/tmp/installed\"\necho installer done\n");
    chmod(box_.Path("/pkg/upgrade_app/install.sh").c_str(), 0755);
    const std::string package = box_.Root() + "/HDMI_V2.1.tar.gz";
    ASSERT_EQ(RunCommand({"tar", "-czf", package, "-C", box_.Root() + "/pkg", "upgrade_app"}), 0);

    // Upload: the answer is the second header, and nothing after it.
    EXPECT_EQ(Ask("info_select_idx=6", {"-F", "file=@" + package}), "Content-type: text/html\r\n\r\n");
    EXPECT_EQ(RunCommand({"cmp", package, box_.Path("/tmp/HDMI_V2.1.tar.gz")}), 0);

    std::string answer = Ask("info_select_idx=7;update_file_name=HDMI_V2.1.tar.gz");
    EXPECT_THAT(answer, StartsWith("upgrade_app/\nupgrade_app/install.sh\n"));
    EXPECT_THAT(answer, EndsWith("installer done\n{\"upgrade_status\":{\"status\":\"OK\"}}"));
    EXPECT_EQ(box_.Read("/tmp/installed"), "installed by " + box_.Path("/tmp/upgrade_app/install.sh") + "\n");
    EXPECT_FALSE(box_.Exists("/tmp/HDMI_V2.1.tar.gz"));

    // Reboot saves the version the install recorded and asks the board, never the
    // machine, to reboot.
    const std::string request = std::string("/") + BoardRebootRequest;
    EXPECT_FALSE(box_.Exists(request));
    EXPECT_EQ(Ask("info_select_idx=8"), "OKOK");
    EXPECT_TRUE(box_.Exists(request));
    EXPECT_THAT(box_.Read("/customer/device_config.ini"), StartsWith(R"({"version":"V2.1.tar.gz",)"));
}

TEST_F(WebconfLan, MalformedBodyGetsNoAnswerFromTheProgram)
{
    // The server passes the silence on: curl sees an empty reply (its status 52).
    std::string answer;
    EXPECT_EQ(lan_->Run("rx", {"curl", "-s", "--max-time", "10", "-H",
                               "Content-Type: multipart/form-data; boundary=zz", "--data-binary",
                               "--zz\r\nno end", Url("cgi-bin/webconf.cgi?info_select_idx=6")},
                        &answer),
              52);
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(box_.Exists("/tmp/app/web/debug_log_0.txt"));
}

} // namespace

// The launcher serves a box's web tree or nothing: each refusal happens inside the
// box host, before anything listens.
TEST_F(WebconfLan, LauncherRefusesAnythingButABoxWebTree)
{
    const std::string boa = box_.Path("/tmp/app/boa");
    const std::string web = box_.Path("/tmp/app/web") + "/";
    struct Case {
        const char *what;
        std::vector<std::string> argv;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"no BOX_ROOT", {"env", "-u", "BOX_ROOT", boa, "-c", web}, 1, "boa: BOX_ROOT does not name a box root"},
        {"not a box root", {"env", "BOX_ROOT=/tmp", boa, "-c", web}, 1, "boa: BOX_ROOT does not name a box root"},
        {"tree outside the box root", {"env", "BOX_ROOT=" + box_.Root(), boa, "-c", "/usr/share"}, 1,
         "boa: /usr/share is outside the box root"},
        {"no such tree", {"env", "BOX_ROOT=" + box_.Root(), boa, "-c", box_.Root() + "/none"}, 1,
         "boa: no document directory"},
        {"other options", {"env", "BOX_ROOT=" + box_.Root(), boa, "-p", "8080"}, 2,
         "boa: unknown option '-p'\nusage: boa -c DOC_DIR"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {"sh", "-c", "\"$@\" 2>&1", "sh"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        std::string out;
        EXPECT_EQ(lan_->Run("box", argv, &out), c.status) << c.what;
        EXPECT_THAT(out, StartsWith(c.says)) << c.what;
    }
}
