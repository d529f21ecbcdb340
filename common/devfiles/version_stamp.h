// Version stamping: mediacast and linkagent each record their two-character version
// code in the "version" text of the device configuration file at every start.
//
// The version text carries "_H" followed by mediacast's two characters and "_A"
// followed by linkagent's (V1.0_Hxx_Axx). The stamp is a write of the file like
// any other (device_config.h): under the lock, the file replaced whole, every byte
// but the two kept.
#pragma once

// The two hexadecimal digits of a version string, read back with its pattern (one
// %02X conversion, e.g. "LINKAGENT_%02X") and printed again as "%02X" into code.
// Returns 0, or -1 when the string does not match the pattern.
int VersionCode(const char *version, const char *pattern, char code[3]);

// Writes code's two characters over the two that follow the first "_<marker>" of
// the file, scanning only up to its first '}'. Returns 0 when the file could be
// opened, whether or not a marker was found; -1 when it could not (or the lock
// could not be had).
int StampVersion(char marker, const char *code);
