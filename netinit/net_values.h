// The checks a network value from the device configuration must pass before it is
// handed to the interface tools.
#pragma once

// Four decimal numbers of 0 to 255 separated by '.', each without a leading zero:
// the tools read "010" as octal, so such a number would not mean what it says.
bool IsDottedIpv4(const char *text);

// Six groups of two hexadecimal digits separated by ':'.
bool IsMacAddress(const char *text);
