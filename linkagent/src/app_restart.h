// Starting again what the process list lacks: the web server, mediacast through its
// start script, or a reboot when mediacast runs without its media or RTP threads.
#pragma once

#include <cstdint>

// Seconds between the message about a broken media path and the reboot.
constexpr unsigned MEDIA_REBOOT_DELAY_S = 10;

// Acts on the entries missing from set (the application check's set, below 15);
// clears *bootNoticeSent after restarting mediacast. 0 after a restart of mediacast,
// -1 otherwise.
int RestartMissingApps(int set, uint8_t *bootNoticeSent);
