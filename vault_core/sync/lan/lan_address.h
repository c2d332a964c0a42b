// Which address this computer tells other devices to reach its LAN sync
// source at: the first private IPv4 address of an interface that is up, not
// loopback and not virtual (bridges, containers, VPN tunnels and proxies'
// adapters are not the Wi-Fi the other device is on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::core::sync::lan {

struct NetInterface {
    std::string name;
    std::string ipv4; // dotted quad; empty for an interface without one
    bool up = false;
    bool loopback = false;
    bool isVirtual = false; // as the system reports it (no device behind it)
};

// True for 10/8, 172.16/12 and 192.168/16.
bool isPrivateIpv4(const std::string& address);
// Names of the adapters that are virtual whatever the system says.
bool looksVirtual(const std::string& name);
// Empty when no interface qualifies.
std::string chooseAdvertisedAddress(const std::vector<NetInterface>& interfaces);
// This computer's interfaces with their IPv4 addresses, in the system's order.
std::vector<NetInterface> systemInterfaces();

} // namespace pelmora::core::sync::lan
