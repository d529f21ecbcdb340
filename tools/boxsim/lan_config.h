// The box's network settings for the LAN it sits in: the device configuration's
// "netinfo" takes the address that eth0 of the simulator's network namespace
// already has, so that netinit, which applies it at every boot, keeps the box
// where the LAN expects it. And eth0 as a power cycle leaves it, so that every boot
// finds the card as the box's hardware does and only netinit gives it an address.
#pragma once

#include <string>

struct LanSettings {
    std::string ip, netmask, gateway, mac;
};

// eth0's IPv4 address and netmask here; the gateway is the subnet's first host
// and the hardware address a locally administered one made from the address.
// 0, or -1 when eth0 has no IPv4 address.
int Eth0Settings(LanSettings *settings);

// eth0's hardware address here ("02:4b:45:0a:4d:01"), or "" when it has none.
std::string Eth0HardwareAddress();

// eth0 as the box's card is after a power cycle: down, without its addresses, routes
// and neighbours, and back at hardwareAddress, the card's own. 0, or -1 when a step
// failed (a message says which).
int PowerOffEth0(const std::string &hardwareAddress);

// Rewrites the "netinfo" members ip, netmask, gateway, mac and tx_ip of the JSON
// document in the file at path, keeping every other key and the key order. 0, or -1.
int ApplyLanSettings(const std::string &path, const LanSettings &settings);
