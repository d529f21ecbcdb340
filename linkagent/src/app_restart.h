// Starting again what the process list lacks: the web server, mediacast through its
// start script, or a reboot when mediacast runs without its media or RTP threads.
#pragma once

#include <cstdint>

// Seconds between the message about a broken media path and the reboot.
constexpr unsigned MEDIA_REBOOT_DELAY_S = 10;

// The application check: lists what runs and acts on what is missing; clears
// *bootNoticeSent after restarting mediacast. 0 after a restart of mediacast, -2
// when no listing could be had, -1 otherwise.
int CheckApps(uint8_t *bootNoticeSent);
