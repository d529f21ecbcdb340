#include "health_monitor.h"

#include "app_restart.h"
#include "process_scan.h"

namespace {

// Seen by the scans of the main thread; never reset.
uint8_t mediaKind = MEDIA_KIND_NONE;

} // namespace

int ScanProcesses(uint16_t *status)
{
    return ScanProcessList(status, &mediaKind);
}

int CheckApps(uint8_t *bootNoticeSent)
{
    int set = ListedApps();
    if (set < 0)
        return -2;
    if (set == APP_ALL)
        return -1;
    return RestartMissingApps(set, bootNoticeSent);
}
