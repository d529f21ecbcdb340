// The box's web page in a real browser, against a booted box: the box simulator
// boots the whole box on the "box" host of a test LAN; Chromium, driven by
// Playwright on "rx", uses the page as an installer would while the HDMI cable is
// plugged, changed and pulled (page_test.js). The box's files and the page's own
// words judge it: the status follows the cable, a refused value is not stored, the
// saved settings land in /customer/device_config.ini, the progress bar moves
// during a large upload, the installed version shows and stays after the reboot
// the page offers (which brings the box up at the address saved before, where the
// page follows it), a corrupt package is "Failed" (each upload clearing the verdict
// on the one before as it is sent), the password locks the page
// until it is given, and after restoring the defaults and a reboot the page comes
// back by itself at the box's first address, refreshing its status again; booted
// with an address it cannot use in the stored file, it comes up with the factory
// network settings and the page says so at the top of the status. A page
// of another LAN host that the installer opens changes nothing, with or without
// the password; with the cable pulled the status shows what it last saw, and
// when. Screenshots of every
// screen stay in the build tree (tests/webconf/page-shots/).
#include "owned_dir.h"
#include "run_command.h"
#include "test_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new folder under /tmp, removed with what it holds.
class TempDir {
public:
    TempDir() : path_(kes::test::MakeOwnedDir("webpage.")) {}
    ~TempDir()
    {
        if (!path_.empty())
            kes::test::RemoveOwnedDir(path_);
    }
    const std::string &Root() const { return path_; }
    std::string Read(const std::string &rel) const { return ::Read(path_ + rel); }
    bool Exists(const std::string &rel) const { return access((path_ + rel).c_str(), F_OK) == 0; }

private:
    std::string path_;
};

// Two packages of the test's own: a good one with an installer and a large
// payload that does not compress (so the upload takes a while), and bytes that
// are no archive at all; plus a name the box refuses, whatever the content.
void MakePackages(const std::string &dir)
{
    const std::string app = dir + "/upgrade_app";
    ASSERT_EQ(kes::test::RunCommand({"mkdir", "-p", app}), 0);
    {
        std::ofstream installer(app + "/install.sh");
        installer << "#!/bin/sh\necho installed by the test package\n";
    }
    ASSERT_EQ(kes::test::RunCommand({"chmod", "755", app + "/install.sh"}), 0);
    ASSERT_EQ(kes::test::RunCommand({"dd", "if=/dev/urandom", "of=" + app + "/payload.bin", "bs=1M", "count=38",
                                     "status=none"}),
              0);
    ASSERT_EQ(kes::test::RunCommand({"tar", "-czf", dir + "/HDMI_V2.5.tar.gz", "-C", dir, "upgrade_app"}), 0);
    ASSERT_EQ(kes::test::RunCommand({"rm", "-rf", app}), 0);
    std::ofstream(dir + "/corrupt_package.tar.gz") << "these bytes are no gzip archive\n";
    // Larger than the box takes (its bytes are never read).
    ASSERT_EQ(kes::test::RunCommand({"truncate", "-s", "70M", dir + "/HDMI_V7.0.tar.gz"}), 0);
    std::ofstream(dir + "/my package;1.tar.gz") << "never sent\n";
}

class WebPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kes::test::TestLan::Available())
            GTEST_SKIP() << "needs root for network namespaces";
        if (access("/usr/bin/chromium", X_OK) != 0 ||
            access(KES_PAGE_TEST_DIR "/node_modules/playwright-core", F_OK) != 0)
            GTEST_SKIP() << "needs chromium and the test's node packages (scripts/bootstrap)";
        ASSERT_FALSE(box_.Root().empty());
        lan_ = std::make_unique<kes::test::TestLan>(std::vector<std::string>{"box", "rx", "other"});
        ASSERT_TRUE(lan_->ok());
        // Another web site on the LAN, whose page the installer's browser opens.
        other_pid_ = lan_->Spawn("other", {"busybox", "httpd", "-f", "-p", "80", "-h", other_.Root()});
        ASSERT_GT(other_pid_, 0);
        ASSERT_EQ(kes::test::RunCommand({HDMI_SOURCE_PROGRAM, "-r", box_.Root(), "remove"}), 0);
        MakePackages(packages_.Root());
        box_pid_ = lan_->Spawn("box", {BOXSIM_PROGRAM, "run", "--seconds", "600", box_.Root()});
        ASSERT_GT(box_pid_, 0);
        for (int i = 0; i < 300 && !Serving(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(Serving()) << box_.Read("/console/boxsim.log") << box_.Read("/console/boa.log");
    }

    void TearDown() override
    {
        if (other_pid_ > 0) {
            kill(other_pid_, SIGTERM);
            waitpid(other_pid_, nullptr, 0);
        }
        if (box_pid_ > 0) {
            kill(box_pid_, SIGTERM);
            waitpid(box_pid_, nullptr, 0);
        }
        if (HasFailure())
            printf("boxsim.log:\n%s\nboa log:\n%s\n", box_.Read("/console/boxsim.log").c_str(),
                   box_.Read("/tmp/boa.log").c_str());
    }

    bool Serving() const
    {
        return lan_->Run("rx", {"curl", "-sf", "-o", "/dev/null", "--max-time", "1", Url()}) == 0;
    }
    std::string Url() const { return "http://" + lan_->Addr("box") + "/"; }

    // The box root: an empty folder, which boxsim makes a box of, as it ships.
    TempDir box_;
    TempDir packages_;
    TempDir other_;  // the other site's pages
    std::unique_ptr<kes::test::TestLan> lan_;
    int box_pid_ = -1;
    int other_pid_ = -1;
};

// The value of a member of the script's one-line report, as its JSON text.
std::string Seen(const std::string &report, const std::string &name)
{
    const std::string key = "\"" + name + "\":";
    size_t at = report.find(key);
    if (at == std::string::npos)
        return "(not seen)";
    at += key.size();
    size_t end = at;
    if (report[at] == '"') {
        for (end = at + 1; end < report.size() && report[end] != '"'; end++)
            if (report[end] == '\\')
                end++;
        return report.substr(at + 1, end - at - 1);
    }
    int depth = 0;
    for (; end < report.size(); end++) {
        char c = report[end];
        depth += c == '[' || c == '{' ? 1 : c == ']' || c == '}' ? -1 : 0;
        if (depth < 0 || (depth == 0 && c == ','))
            break;
    }
    return report.substr(at, end - at);
}

TEST_F(WebPage, AnInstallerUsesThePageOnABootedBox)
{
    const std::string shots = KES_PAGE_SHOTS;
    std::string report;
    ASSERT_EQ(lan_->Run("rx", {"timeout", "540", "node", KES_PAGE_TEST_DIR "/page_test.js", Url(), box_.Root(),
                               HDMI_SOURCE_PROGRAM, shots, packages_.Root(), other_.Root(),
                               "http://" + lan_->Addr("other") + "/", KES_TESTLAN, lan_->name()},
                        &report),
              0)
        << report;
    SCOPED_TRACE(report);
    EXPECT_EQ(Seen(report, "error"), "(not seen)");

    // Status follows the cable.
    EXPECT_THAT(Seen(report, "noSignal"), HasSubstr("no-signal"));
    EXPECT_THAT(Seen(report, "live"), StartsWith("live picture, 1280\u00d7720 at "));
    EXPECT_THAT(Seen(report, "rate"), HasSubstr("Mbit/s"));
    EXPECT_EQ(Seen(report, "phoneFits"), "true");
    EXPECT_THAT(Seen(report, "resized"), HasSubstr("1920\u00d71080"));
    EXPECT_THAT(Seen(report, "unsupported"), HasSubstr("unsupported"));
    EXPECT_THAT(Seen(report, "unsupportedSource"), HasSubstr("800"));
    EXPECT_THAT(Seen(report, "unplugged"), HasSubstr("no-signal"));

    // The cable pulled: every value is shown as last seen, with its time, none as
    // live; after it the status is fresh again.
    EXPECT_THAT(Seen(report, "pulledPicture"),
                testing::ContainsRegex("not answering; at [0-9:]+.* it sent: live picture, 1280\u00d7720 at "));
    const std::string pulled = Seen(report, "pulledValues");
    EXPECT_THAT(pulled, Not(HasSubstr("\"className\":\"live")));
    for (const char *id : {"st-source", "st-hdcp", "st-rate", "st-players", "st-link", "st-version", "st-uptime"})
        EXPECT_THAT(pulled, testing::ContainsRegex(std::string("\"id\":\"") + id +
                                                   "\",\"text\":\"[^\"]*\\(last seen [0-9:]+.*\\)\",\"className\":\"stale"))
            << id;
    EXPECT_THAT(Seen(report, "afterPull"), StartsWith("live picture, 1280\u00d7720 at "));
    EXPECT_THAT(Seen(report, "afterPullValues"), AllOf(Not(HasSubstr("last seen")), Not(HasSubstr("stale"))));

    // Settings: a refused value is shown with the box's reason and not stored;
    // good ones are stored in the file.
    const std::string refused = Seen(report, "refused");
    EXPECT_THAT(refused, AllOf(HasSubstr(R"("reason":"'999.1.1.1' is not an IPv4 address (a number above 255))"),
                               HasSubstr(R"("reason":"'02:4B:45;4D=01:02' is not a hardware address)"),
                               HasSubstr(R"("reason":"'7 or 8' is not a whole number)"),
                               Not(HasSubstr(R"("kept":false)"))));
    size_t notSent = 0;
    for (size_t at = refused.find("Not sent"); at != std::string::npos; at = refused.find("Not sent", at + 1))
        notSent++;
    EXPECT_EQ(notSent, 3u);
    EXPECT_EQ(Seen(report, "refusedRequests"), "[]");
    // Each reason is what a screen reader speaks with its field.
    EXPECT_THAT(refused, Not(HasSubstr(R"("described":"")")));
    for (const char *value : {"999.1.1.1", "02:4B:45;4D=01:02", "7 or 8"})
        EXPECT_THAT(refused, HasSubstr(std::string("\"described\":\"'") + value + "' ")) << value;
    // The page sends its changes as POST.
    EXPECT_EQ(Seen(report, "changeMethods"), R"(["POST","POST"])");
    EXPECT_THAT(Seen(report, "networkResult"), HasSubstr("Saved; applied at the next boot"));
    EXPECT_THAT(Seen(report, "networkFile"), HasSubstr("\\\"ip\\\":\\\"" + Seen(report, "newAddress") + "\\\""));
    EXPECT_THAT(Seen(report, "resolutionResult"), HasSubstr("Saved"));
    EXPECT_THAT(Seen(report, "resolutionFile"), HasSubstr("\\\"resolution\\\":5"));
    EXPECT_THAT(Seen(report, "streamingLog"), Not(testing::IsEmpty()));
    EXPECT_EQ(Seen(report, "streamingLog"), Seen(report, "streamingLogBox"));

    // Upgrade: a refused name is not sent, a corrupt package fails, a good one
    // installs with the bar moving and shows the new version.
    EXPECT_THAT(Seen(report, "nameReason"), Not(testing::IsEmpty()));
    EXPECT_EQ(Seen(report, "nameRequests"), "[]");
    EXPECT_EQ(Seen(report, "nameProgressHidden"), "true");
    EXPECT_EQ(Seen(report, "nameStored"), "[]");
    EXPECT_THAT(Seen(report, "corrupt"), HasSubstr("Failed"));
    // A package over the limit is refused before it is sent, with the limit.
    EXPECT_THAT(Seen(report, "largeReason"), HasSubstr("up to 64 MiB"));
    EXPECT_EQ(Seen(report, "largeDescribed"), Seen(report, "largeReason"));
    EXPECT_THAT(Seen(report, "largeResult"), HasSubstr("Not sent"));
    EXPECT_EQ(Seen(report, "largeRequests"), "[]");
    EXPECT_EQ(Seen(report, "largeProgressHidden"), "true");
    EXPECT_THAT(Seen(report, "installed"), HasSubstr("Installed. Status: OK."));
    // Each upload says what it does from the moment it is sent: the verdict on the
    // package before is gone at once.
    for (const char *upload : {"corrupt", "install"}) {
        EXPECT_THAT(Seen(report, std::string(upload) + "OnSend"),
                    AllOf(Not(testing::ContainsRegex("Installed|[Ff]ailed|Not sent")), Not("(not seen)")));
    }
    EXPECT_THAT(Seen(report, "corruptSteps"), HasSubstr("Uploading corrupt_package.tar.gz"));
    EXPECT_THAT(Seen(report, "installSteps"),
                AllOf(HasSubstr("Uploading HDMI_V2.5.tar.gz"), HasSubstr("Installing HDMI_V2.5.tar.gz")));
    EXPECT_EQ(Seen(report, "buttonDisabledDuringUpload"), "true");
    // Some values strictly between the empty and the full bar.
    const std::string progress = Seen(report, "progress");
    EXPECT_THAT(progress, testing::ContainsRegex("[^0-9](([1-9])|([1-9][0-9]))[^0-9]")) << progress;
    EXPECT_THAT(Seen(report, "bytes"), HasSubstr("(100 %)"));
    EXPECT_THAT(Seen(report, "installLog"), AllOf(HasSubstr("upgrade_app/install.sh"),
                                                  HasSubstr("installed by the test package")));
    EXPECT_EQ(Seen(report, "rebootOffered"), "true");
    EXPECT_THAT(Seen(report, "version"), HasSubstr("V2.5.tar.gz"));
    // The reboot it offers keeps the new version, and the page follows the box to
    // the address saved before.
    EXPECT_THAT(Seen(report, "upgradeBack"), HasSubstr("The box is back after its reboot, at its new address"));
    EXPECT_EQ(Seen(report, "upgradeUrl"), "http://" + Seen(report, "newAddress") + "/");
    EXPECT_EQ(Seen(report, "upgradeBoots"), "1");
    EXPECT_THAT(Seen(report, "versionAfterBoot"), HasSubstr("V2.5.tar.gz"));
    EXPECT_EQ(Seen(report, "versionInFile"), "V2.5.tar.gz");

    // Access: with the password set the box asks for it, and given it lets in.
    EXPECT_THAT(Seen(report, "passwordSet"), HasSubstr("Password set"));
    EXPECT_THAT(Seen(report, "lockedOut"), StartsWith("401 Basic"));
    EXPECT_THAT(Seen(report, "lockedOutPage"), HasSubstr("password"));
    EXPECT_THAT(Seen(report, "signedIn"), HasSubstr("password is set"));
    EXPECT_THAT(Seen(report, "passwordRemoved"), HasSubstr("removed"));
    // The stream's description stays open to players.
    EXPECT_THAT(Seen(report, "sdpWithPassword"), testing::AnyOf(HasSubstr("hevc"), HasSubstr("h264")));

    // Another site's page drove the installer's browser, with and without the
    // password: the image's GET and the form's POST were refused, nothing changed.
    for (const char *attempt : {"otherSiteNoPassword", "otherSiteWithPassword"}) {
        const std::string other = Seen(report, attempt);
        EXPECT_THAT(other, AllOf(HasSubstr(R"("answer":"Failed")"), HasSubstr(R"("GET 200")"), HasSubstr(R"("POST 200")"),
                                 HasSubstr(R"("kept":true)"), HasSubstr(R"("passwordKept":true)"),
                                 HasSubstr(R"("framed":"none")")))
            << attempt;
        EXPECT_THAT(other, AllOf(HasSubstr("refused action 3: Referer 'http://" + lan_->Addr("other") + "/'"),
                                 HasSubstr("refused action 11: Origin 'http://" + lan_->Addr("other") + "'")))
            << attempt;
    }

    EXPECT_FALSE(box_.Exists("/customer/web_password"));

    // Device: the defaults are restored (with the warning), the box reboots and the
    // page comes back by itself, at the default address.
    EXPECT_THAT(Seen(report, "dialogs"), HasSubstr("writes the current settings back"));
    EXPECT_THAT(Seen(report, "resetResult"), HasSubstr("Defaults restored"));
    EXPECT_THAT(Seen(report, "saveAfterRestore"), HasSubstr("writes the settings from before the restore back"));
    EXPECT_EQ(Seen(report, "resetFileKept"), "true");
    EXPECT_THAT(Seen(report, "rebooting"), HasSubstr("rebooting"));
    EXPECT_THAT(Seen(report, "back"), HasSubstr("The box is back"));
    EXPECT_EQ(Seen(report, "bootsAfter"), "1");
    EXPECT_EQ(Seen(report, "addressAfterBoot"), lan_->Addr("box"));
    EXPECT_EQ(Seen(report, "urlAfterBoot"), Url());
    EXPECT_EQ(box_.Read("/customer/device_config.ini").find(Seen(report, "newAddress")), std::string::npos);
    // The status goes on refreshing after a last reboot that keeps the page.
    EXPECT_THAT(Seen(report, "lastBack"), HasSubstr("The box is back (after"));
    EXPECT_EQ(Seen(report, "lastBoots"), "1");
    // That boot found an address it cannot use in the stored file (put there by
    // hand): the status opens with the settings the box took instead and the
    // stored value to mend, a notice the boots before did not show.
    EXPECT_EQ(Seen(report, "bootedHidden"), "true");
    EXPECT_THAT(Seen(report, "bootedWith"),
                AllOf(StartsWith("This box booted with the factory network settings, not with its stored settings: "),
                      HasSubstr("10.77.4.300")));
    EXPECT_EQ(Seen(report, "bootedShown"), "true");
    EXPECT_THAT(Seen(report, "liveAfterReboot"), StartsWith("live picture"));
}

} // namespace
