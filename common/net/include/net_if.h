// Queries about a network interface. A null name means "eth0"; names longer than
// 15 characters are cut to the kernel's interface-name size.
#pragma once

// Writes the interface's IPv4 address as dotted text into out (at least 16
// bytes). Returns 0, or -1 with out left unchanged.
int NetGetIfAddr(const char *ifname, char *out);

// Writes the interface's IPv4 broadcast address as dotted text into out (at least
// 16 bytes). Returns 0, or -1 with "0.0.0.0" written.
int NetGetIfBroadcast(const char *ifname, char *out);

// Link state as the driver reports it: 0 link up, 1 link down, 2 the question
// could not be asked (the reason is printed).
int NetGetLinkState(const char *ifname);
