/*
 * Takes the watchdog from start to shutdown; feeding and stopping do nothing unless the device is
 * open.
 */
#include "daemon_watchdog.h"

#include "debug_log.h"
#include "loop_clock.h"

#include <cstdio>

int DaemonWatchdogStart(Watchdog *watchdog)
{
    if (watchdog->Open("/dev/watchdog") != 0) {
        LogWrite(2, "Watchdog device not enabled.\n");
        return -1;
    }
    watchdog->Enable();
    printf("Watchdog card enabled.\n");
    watchdog->SetTimeout(WATCHDOG_TIMEOUT_S);
    return 0;
}

void DaemonWatchdogFeed(Watchdog *watchdog)
{
    if (watchdog->IsOpen())
        watchdog->KeepAlive();
}

void DaemonWatchdogStop(Watchdog *watchdog)
{
    if (!watchdog->IsOpen())
        return;
    // Close comes last because the steps before it need the open device; a Linux watchdog may keep
    // counting if closed without the magic character.
    watchdog->Disable();
    watchdog->WriteMagicClose();
    watchdog->Close();
}
