// The application check: what it starts again, when it reboots, and when it gives up.
#include "app_restart.h"
#include "health_box.h"

#include "recovery.h"
#include "temp_box_root.h"
#include "watchdog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Events = std::vector<std::string>;

const char kBoa[] = "/tmp/app/boa";
const char kMediacast[] = "/tmp/app/mediacast";
const char kPipeline[] = "/tmp/app/2M_AUDIO.ini";

const char kAll[] = "boa(201)\nmediacast(250)\n{VENC_OUT_0}(251)\n{RtpSendMedia}(252)\n";

struct AppsCase {
    const char *name;
    const char *listing;
    std::vector<const char *> files; // program files present in the box
    int result;
    Events events;
    uint8_t bootNoticeAfter;
};

const AppsCase kCases[] = {
    {"everything runs", kAll, {kBoa, kMediacast, kPipeline}, -1, {}, 1},
    {"unsupported picture playing",
     "boa(201)\nmediacast(250)\n{FILE_OUT_1}(251)\n{RtpSendMedia}(252)\n",
     {kBoa, kMediacast, kPipeline}, -1, {}, 1},
    {"web server missing",
     "mediacast(250)\n{VENC_OUT_0}(251)\n{RtpSendMedia}(252)\n",
     {kBoa, kMediacast, kPipeline}, -1, {"start /tmp/app/boa -c /tmp/app/web/"}, 1},
    {"web server missing without its program ends the check", "", {kMediacast, kPipeline}, -1,
     {}, 1},
    {"mediacast died after the web server", "boa(201)\n", {kBoa, kMediacast, kPipeline}, 0,
     {"run /customer/app_run.sh"}, 0},
    {"both missing", "", {kBoa, kMediacast, kPipeline}, 0,
     {"start /tmp/app/boa -c /tmp/app/web/", "run /customer/app_run.sh"}, 0},
    {"mediacast missing without its program", "boa(201)\n", {kBoa, kPipeline}, -1, {}, 1},
    {"mediacast missing without its pipeline", "boa(201)\n", {kBoa, kMediacast}, -1, {}, 1},
    {"media thread missing", "boa(201)\nmediacast(250)\n{RtpSendMedia}(252)\n",
     {kBoa, kMediacast, kPipeline}, -1, {"pause 10", "reboot"}, 1},
    {"rtp threads missing", "boa(201)\nmediacast(250)\n{FILE_OUT_0}(251)\n",
     {kBoa, kMediacast, kPipeline}, -1, {"pause 10", "reboot"}, 1},
    {"both thread kinds missing", "boa(201)\nmediacast(250)\n", {kBoa, kMediacast, kPipeline},
     -1, {"pause 10", "reboot", "pause 10", "reboot"}, 1},
};

TEST(CheckApps, RestartsWhatIsMissing)
{
    for (const AppsCase &c : kCases) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        box.Listing(c.listing);
        for (const char *file : c.files)
            box.root.Write(file, "");
        uint8_t bootNoticeSent = 1;
        EXPECT_EQ(CheckApps(&bootNoticeSent), c.result);
        EXPECT_EQ(box.recovery.events, c.events);
        EXPECT_EQ(bootNoticeSent, c.bootNoticeAfter);
    }
}

// The board's own recovery starts the web server detached and waits for the
// start script, both from the box root.
TEST(CheckApps, BoardRecoveryRunsThePrograms)
{
    HealthBox box;
    SetHealthRecovery(nullptr);
    box.Listing("");
    const std::string record = box.root.Path("calls");
    box.root.Write(kBoa, "#!/bin/sh\necho \"boa $*\" >> \"$BOX_ROOT/calls\"\n");
    box.root.Write("/customer/app_run.sh", "#!/bin/sh\necho app_run >> \"$BOX_ROOT/calls\"\n");
    box.root.Write(kMediacast, "");
    box.root.Write(kPipeline, "");
    chmod(box.root.Path(kBoa).c_str(), 0755);
    chmod(box.root.Path("/customer/app_run.sh").c_str(), 0755);
    uint8_t bootNoticeSent = 1;
    EXPECT_EQ(CheckApps(&bootNoticeSent), 0);
    // The script has run when the check returns; the web server may still start.
    std::string calls;
    for (int i = 0; i < 100 && box.root.Read("calls").find("boa") == std::string::npos; i++)
        usleep(20000);
    calls = box.root.Read("calls");
    EXPECT_NE(calls.find("app_run\n"), std::string::npos);
    EXPECT_NE(calls.find("boa -c " + box.root.Path("/tmp/app/web/") + "\n"), std::string::npos);
    EXPECT_EQ(bootNoticeSent, 0);
}

// The pause before a media-path reboot runs in the main loop, which alone feeds
// the watchdog: the board's recovery feeds it all through the pause, so the box is
// not reset by the watchdog before the orderly reboot.
TEST(CheckApps, ThePauseBeforeAMediaPathRebootKeepsTheWatchdogFed)
{
    TempBoxRoot root;
    root.Write("/dev/watchdog", "");
    Watchdog watchdog;
    ASSERT_EQ(watchdog.Open("/dev/watchdog"), 0);
    watchdog.Enable();
    watchdog.SetTimeout(6);
    BoardRecovery recovery(&watchdog);
    struct stat before;
    ASSERT_EQ(stat(root.Path("/dev/watchdog").c_str(), &before), 0);
    recovery.Pause(3);
    // A keep-alive at least once a second: the last within a second of the end.
    EXPECT_NE(root.Read("/dev/watchdog").find("feeds=4"), std::string::npos)
        << root.Read("/dev/watchdog");
    watchdog.Disable();
    watchdog.WriteMagicClose();
}

} // namespace
