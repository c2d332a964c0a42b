/*
 * Lists the machine's IPv4 interfaces through getifaddrs and picks the one address to give to
 * other devices. systemInterfaces() gathers the facts into plain records, and
 * chooseAdvertisedAddress() judges them without asking the system, by flags, name and address
 * range. No state is kept, so a changed network shows only in a new call.
 */
#include "vault_core/sync/lan/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace pelmora::core::sync::lan {

bool isPrivateIpv4(const std::string& address)
{
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return false;
    const std::uint32_t v = ntohl(a.s_addr);
    return (v >> 24) == 10 || (v >> 20) == ((172u << 4) | 1u) || (v >> 16) == ((192u << 8) | 168u);
}

bool looksVirtual(const std::string& name)
{
    static constexpr std::array<std::string_view, 16> kPrefixes = {
        "docker", "veth", "br-", "virbr", "vmnet", "vboxnet", "tun", "tap",
        "wg", "zt", "tailscale", "utun", "lxc", "lxd", "cni", "flannel"};
    for (const auto prefix : kPrefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

std::string chooseAdvertisedAddress(const std::vector<NetInterface>& interfaces)
{
    for (const auto& i : interfaces) {
        if (!i.up || i.loopback || i.isVirtual || looksVirtual(i.name))
            continue;
        // An empty or unparsable address fails here too, so the search goes on to the next
        // interface.
        if (isPrivateIpv4(i.ipv4))
            return i.ipv4;
    }
    return {};
}

std::vector<NetInterface> systemInterfaces()
{
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs has one entry per address, so an interface with two IPv4 addresses is listed
        // twice and one with none is left out.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
            continue;
        NetInterface i;
        i.name = a->ifa_name;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            i.ipv4 = text;
        i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        i.loopback = a->ifa_flags & IFF_LOOPBACK;
        // Linux lists every interface without a device behind it here.
        std::error_code ec;
        // With the error code passed in, a failed lookup counts as not found instead of throwing,
        // and the point-to-point flag still decides.
        i.isVirtual = std::filesystem::exists("/sys/devices/virtual/net/" + i.name, ec) ||
                      (a->ifa_flags & IFF_POINTOPOINT);
        out.push_back(std::move(i));
    }
    freeifaddrs(list);
    return out;
}

} // namespace pelmora::core::sync::lan
