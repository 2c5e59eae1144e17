#include "net/http/reach.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

ip_address_t Address(std::string_view text)
{
    const std::optional<ip_address_t> address = Curl_ParseIpAddress(text);
    EXPECT_TRUE(address) << text;
    return address.value_or(ip_address_t{});
}

TEST(HostReach, AddressesOfThisMachineAndItsLocalNetworksAreTold)
{
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"0.0.0.0", true},
        {"0.1.2.3", true},
        {"10.0.0.1", true},
        {"11.0.0.1", false},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.1.1", true},
        {"192.169.0.1", false},
        {"169.254.169.254", true},
        {"169.253.0.1", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.0", false},
        {"224.0.0.251", true},
        {"239.255.255.250", true},
        {"255.255.255.255", true},
        {"223.255.255.255", false},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::", true},
        {"::1", true},
        {"[::1]", true},
        {"::127.0.0.1", true},
        {"fc00::1", true},
        {"fdff:ffff::1", true},
        {"fbff::1", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", true},
        {"ff02::1", true},
        {"fe7f::1", false},
        {"2001:4860:4860::8888", false},
        {"2606:4700::1111", false},
        // IPv4 mapped into IPv6, and translated into it.
        {"::ffff:127.0.0.1", true},
        {"::ffff:7f00:1", true},
        {"::ffff:192.168.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"64:ff9b::10.0.0.1", true},
        {"64:ff9b::8.8.8.8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Curl_IsLocalNetworkAddress(Address(c.address)), c.local) << c.address;
}

TEST(HostReach, OnlyRestrictedDownloadsAreKeptOffAndTheGameServerStaysOpen)
{
    const curl_host_filter_t anywhere;
    const curl_host_filter_t on_lan{curl_reach_t::public_hosts, Address("192.168.1.5")};
    const curl_host_filter_t offline{curl_reach_t::public_hosts};
    EXPECT_TRUE(anywhere.allows(Address("127.0.0.1")));
    EXPECT_TRUE(on_lan.allows(Address("192.168.1.5")));
    EXPECT_TRUE(on_lan.allows(Address("::ffff:192.168.1.5")));
    EXPECT_FALSE(on_lan.allows(Address("192.168.1.1")));
    EXPECT_FALSE(on_lan.allows(Address("127.0.0.1")));
    EXPECT_TRUE(on_lan.allows(Address("8.8.8.8")));
    EXPECT_FALSE(offline.allows(Address("::1")));
    EXPECT_TRUE(offline.allows(Address("2606:4700::1111")));
}

TEST(HostReach, SocketAddressesOfEitherFamilyAreRead)
{
    sockaddr_in ipv4{.sin_family = AF_INET, .sin_port = htons(80), .sin_addr = {htonl(0x0a000001)}};
    EXPECT_EQ(Curl_SocketIpAddress(reinterpret_cast<const sockaddr&>(ipv4), sizeof ipv4), Address("10.0.0.1"));
    EXPECT_EQ(Curl_SocketIpAddress(reinterpret_cast<const sockaddr&>(ipv4), sizeof ipv4 - 1), std::nullopt);

    sockaddr_in6 ipv6{.sin6_family = AF_INET6};
    const ip_address_t mapped = Address("::ffff:127.0.0.1");
    std::memcpy(&ipv6.sin6_addr, mapped.data(), mapped.size());
    EXPECT_EQ(Curl_SocketIpAddress(reinterpret_cast<const sockaddr&>(ipv6), sizeof ipv6), Address("127.0.0.1"));
    EXPECT_EQ(Curl_IpAddressToString(mapped), "127.0.0.1");
    EXPECT_EQ(Curl_IpAddressToString(Address("fe80::1")), "fe80::1");
}

TEST(HostReach, ALiteralHostIsReadAsLibcurlReadsIt)
{
    const struct {
        const char *url, *host;
    } cases[] = {
        {"http://127.0.0.1:8080/x", "127.0.0.1"},
        {"https://user:secret@10.1.2.3/", "10.1.2.3"},
        {"ftp://[::1]:21/file", "::1"},
        {"http://[::ffff:192.168.0.1]/", "192.168.0.1"},
        // Shorter and other-based forms of IPv4 that the library takes as addresses.
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://2130706433/", "127.0.0.1"},
        {"http://localhost/", nullptr},
        {"http://127.0.0.1.example/", nullptr},
        {"http://", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<ip_address_t> host = Curl_LiteralHostOf(c.url);
        EXPECT_EQ(host ? Curl_IpAddressToString(*host) : "none", c.host ? c.host : "none") << c.url;
    }
}

} // namespace
