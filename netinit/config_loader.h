// netinit's run: the device configuration into ConfigSegment, its network settings
// onto eth0.
#pragma once

// Makes sure the configuration file exists, loads its text into ConfigSegment
// (created when missing and left attached to nobody, for webconf), and applies its
// "netinfo". Returns the exit status: 0; -1 when the segment cannot be created, -2
// attached, -3 detached.
int netinit_run(void);
