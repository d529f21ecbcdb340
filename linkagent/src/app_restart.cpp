/*
 * Compares the applications found in the process list with the full set and acts on the gaps.
 * CheckApps takes the listing, and RestartMissingApps works through it in a fixed order: web
 * server, mediacast, then mediacast's threads, whose absence leads to a reboot.
 */
#include "app_restart.h"

#include "board.h"
#include "debug_log.h"
#include "process_scan.h"
#include "recovery.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

bool Exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// "/tmp/app/boa -c /tmp/app/web/ &"
int StartWebServer(void)
{
    const std::string boa = BoardPath("/tmp/app/boa");
    if (!Exists(boa)) {
        LogWrite(4, "get boa file is failed!!!\n");
        return -1;
    }
    const std::string web = BoardPath("/tmp/app/web/");
    const char *const argv[] = {boa.c_str(), "-c", web.c_str(), nullptr};
    HealthRecovery()->Start(argv);
    return 0;
}

// The start script puts mediacast in the background and returns.
int StartMediacast(uint8_t *bootNoticeSent)
{
    if (!Exists(BoardPath("/tmp/app/mediacast"))) {
        LogWrite(4, "get mediacast file is failed!!!\n");
        return -1;
    }
    printf("get mediacast file is ok");
    if (!Exists(BoardPath("/tmp/app/2M_AUDIO.ini"))) {
        LogWrite(4, "/tmp/app/2M_AUDIO.ini file is null!!!\n");
        return -1;
    }
    const std::string script = BoardPath("/customer/app_run.sh");
    const char *const argv[] = {script.c_str(), nullptr};
    // The script's result is not used: 0 from here says that the script was run, and whether
    // mediacast came up shows only in the next listing.
    HealthRecovery()->Run(argv);
    *bootNoticeSent = 0;
    return 0;
}

void RebootForMediaPath(int set)
{
    LogWrite(3, "mediacast media run is failed, stat=%d, so reboot time 10S last!\n\n", set);
    HealthRecovery()->Pause(MEDIA_REBOOT_DELAY_S);
    HealthRecovery()->Reboot();
}

// Acts on the entries missing from set (the application check's set, below 15).
int RestartMissingApps(int set, uint8_t *bootNoticeSent)
{
    printf("check app run tste=%d\n", set);
    // A web server that cannot be started ends the check before mediacast is looked at; one that
    // was started lets it go on.
    if (!(set & APP_BOA) && StartWebServer() != 0)
        return -1;
    // Without mediacast its threads are missing too, so this test must come before theirs: a plain
    // restart is enough, and the box is not rebooted.
    if (!(set & APP_MEDIACAST))
        return StartMediacast(bootNoticeSent) == 0 ? 0 : -1;
    if (!(set & APP_MEDIA_THREAD))
        RebootForMediaPath(set);
    if (!(set & APP_RTP_THREAD))
        RebootForMediaPath(set);
    return -1;
}

} // namespace

int CheckApps(uint8_t *bootNoticeSent)
{
    int set = ListedApps();
    // A failed listing must not be read as a bit mask, in which -1 would have every bit set.
    if (set < 0)
        return -2;
    if (set == APP_ALL)
        return -1;
    return RestartMissingApps(set, bootNoticeSent);
}
