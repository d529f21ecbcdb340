// The box's network settings for the LAN it sits in: the device configuration's
// "netinfo" takes the address that eth0 of the simulator's network namespace
// already has, so that netinit, which applies it at every boot, keeps the box
// where the LAN expects it.
#pragma once

#include <string>

struct LanSettings {
    std::string ip, netmask, gateway, mac;
};

// eth0's IPv4 address and netmask here; the gateway is the subnet's first host
// and the hardware address a locally administered one made from the address.
// 0, or -1 when eth0 has no IPv4 address.
int Eth0Settings(LanSettings *settings);

// Rewrites the "netinfo" members ip, netmask, gateway, mac and tx_ip of the JSON
// document in the file at path, keeping every other key and the key order. 0, or -1.
int ApplyLanSettings(const std::string &path, const LanSettings &settings);
