// The long-distance link script /customer/DistanceMode.sh: one line that sets the
// Ethernet link speed, 10 Mbit/s for long cables. webconf writes it whenever it
// stores the network settings and reads it back to show "network_mod"; no program
// of this system runs it.
#pragma once

// Writes the line for network_mod (0: 100 Mbit/s, non-zero: 10 Mbit/s) with its
// line feed, replacing the file whole (ReplaceFile). Returns 0, or -1.
int WriteDistanceMode(int networkMod);

// 1 when the script's first line asks for 10 Mbit/s, else 0 (also without a file).
int ReadDistanceMode(void);
