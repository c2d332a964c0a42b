/*
 * Feeds lists of made-up network interfaces to the function that picks the address a LAN source
 * advertises, and compares the result with the one expected. An empty string means that no
 * interface qualified. Each row isolates one reason for passing an interface over, such as its
 * flags, its name or its address range.
 */
#include "vault_core/sync/lan/lan_address.h"

#include <gtest/gtest.h>

namespace {

using pelmora::core::sync::lan::NetInterface;

// The flags are positional: up is true, loopback and virtual are false. Reordering the members of
// NetInterface would silently change every row.
NetInterface lanAddressUp(const std::string& name, const std::string& ipv4)
{
    return NetInterface{name, ipv4, true, false, false};
}

} // namespace

TEST(LanAddressChoice, FirstPrivateAddressOfAnUpPhysicalInterface)
{
    using pelmora::core::sync::lan::chooseAdvertisedAddress;
    NetInterface down = lanAddressUp("eth0", "10.0.0.2");
    down.up = false;
    NetInterface loopback = lanAddressUp("lo", "127.0.0.1");
    loopback.loopback = true;
    // Its name looks physical and its address is private, so the flag alone rules it out. The
    // bridge and VPN rows leave that flag false.
    NetInterface virtualFlagged = lanAddressUp("enp9s0", "192.168.50.2");
    virtualFlagged.isVirtual = true;

    struct Case {
        const char* name;
        std::vector<NetInterface> interfaces;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no interfaces", {}, ""},
        {"only loopback", {loopback}, ""},
        {"Wi-Fi after a container bridge", {lanAddressUp("docker0", "172.17.0.1"), lanAddressUp("wlan0", "192.168.1.5")},
         "192.168.1.5"},
        {"a down interface is skipped", {down, lanAddressUp("wlan0", "192.168.0.3")}, "192.168.0.3"},
        {"the first qualifying one wins", {lanAddressUp("eth0", "10.1.2.3"), lanAddressUp("wlan0", "192.168.1.2")},
         "10.1.2.3"},
        {"a public address is not local", {lanAddressUp("eth0", "203.0.113.5")}, ""},
        {"VPN and proxy adapters", {lanAddressUp("wg0", "10.8.0.2"), lanAddressUp("tun0", "10.9.0.2"),
                                    lanAddressUp("tailscale0", "100.100.1.1"), lanAddressUp("eth1", "172.20.1.4")},
         "172.20.1.4"},
        {"virtual as the system reports it", {virtualFlagged, lanAddressUp("wlp2s0", "10.20.0.7")}, "10.20.0.7"},
        {"172.16/12 ends at 172.31", {lanAddressUp("eth0", "172.32.0.1"), lanAddressUp("eth1", "172.31.255.1")},
         "172.31.255.1"},
        {"below 172.16 is public", {lanAddressUp("eth0", "172.15.0.1")}, ""},
        {"link-local is not usable", {lanAddressUp("eth0", "169.254.3.4")}, ""},
        {"no IPv4 address or a malformed one", {lanAddressUp("eth0", ""), lanAddressUp("eth1", "192.168.1")}, ""},
        {"VM host bridges", {lanAddressUp("virbr0", "192.168.122.1"), lanAddressUp("vboxnet0", "192.168.56.1"),
                             lanAddressUp("eno1", "192.168.2.9")},
         "192.168.2.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseAdvertisedAddress(c.interfaces), c.expected);
    }
}
