// The box's state at a glance, for the page's status view: only what the box's
// programs already publish (their thread names, the statistics tables, the shared
// segments, the marker files), read without changing any of it and without
// starting a program, so that the page may ask every few seconds.
#pragma once

#include "query.h"

#include <string>

// What the streaming application sends, told by the names of its threads: the
// encoder's output thread for the live picture, the file module's output threads
// for the stored no-signal and unsupported-signal pictures.
enum class Picture { kNone, kNoSignal, kUnsupported, kLive };

// The picture of the first mediacast process found under procDir ("/proc" on the
// box); kNone when none runs.
Picture SentPicture(const std::string &procDir);

// Seconds since the box started: the system's uptime less the start of its first
// process (on a PC, the box's init in the box's own process table).
long BoxUptime(const std::string &procDir);

// Action 10: {"status":{...}} with the picture, its size, rate and bit rate, the
// source's size, HDCP, the connected players, the link modes, the version, the
// time since boot, whether a change waits to be saved, the address after the next
// reboot (where netinit will set eth0 up), whether a web password is set, and what eth0 was set up with at this
// boot ("booted_with": the stored settings, or the factory copy's and why). Always 1.
int network_get_status(const stQuery_t *query);
