// The network mode that the reset button selects, kept as two empty marker files:
// /customer/network_mod_200.ini alone means 200, anything else 150. linkagent is the
// only writer; it reports the mode in every control message.
#pragma once

constexpr int NETWORK_MODE_150 = 150;
constexpr int NETWORK_MODE_200 = 200;

// 200 when the 200 marker is present and the 150 marker absent, else 150.
int CurrentNetworkMode(void);

// Whether the marker of mode (150 or 200) exists.
bool NetworkModeMarkerExists(int mode);

// The button's file changes, as "touch" and "mv" of the markers would do them.
// Each returns 0, or -1 (also for a mode other than 150 and 200).
int NetworkModeMarkerCreate(int mode);
int NetworkModeMarkerMove(int from, int to);
