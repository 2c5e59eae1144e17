/*
 * Tells addresses of this machine and its local network from public ones, and turns addresses to
 * and from the 16-byte form that the tests work on. Text and socket addresses are brought into
 * that form first, so one comparison serves both families. The filter then asks
 * Curl_IsLocalNetworkAddress, which looks up an address that carries an IPv4 one in the table of
 * ranges and tests the others by their leading bytes. Nothing here keeps state between calls.
 */
#include "net/http/reach.h"

#include "core/console.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr size_t IPV4_START = 12;

struct ipv4_range_t {
    std::array<uint8_t, 4> start;
    int prefix_bits;
};

constexpr ipv4_range_t LOCAL_IPV4_RANGES[] = {
    {{0, 0, 0, 0}, 8},      // this network; 0.0.0.0 is this machine
    {{10, 0, 0, 0}, 8},     // private
    {{100, 64, 0, 0}, 10},  // shared by a carrier's address translation, and by private tunnels
    {{127, 0, 0, 0}, 8},    // loopback
    {{169, 254, 0, 0}, 16}, // link-local
    {{172, 16, 0, 0}, 12},  // private
    {{192, 168, 0, 0}, 16}, // private
    {{224, 0, 0, 0}, 3},    // multicast, reserved, and the broadcast address
};

bool InRange(std::span<const uint8_t> address, std::span<const uint8_t> start, int prefix_bits)
{
    for (size_t byte = 0; prefix_bits > 0; byte++, prefix_bits -= 8) {
        // The cast drops what the shift pushes past the eighth bit: with two bits left, 0xff << 6
        // is 0x3fc0 and the mask 0xc0.
        const auto mask = static_cast<uint8_t>(prefix_bits >= 8 ? 0xff : 0xff << (8 - prefix_bits));
        if ((address[byte] & mask) != start[byte])
            return false;
    }
    return true;
}

bool IsLocalIpv4(std::span<const uint8_t, 4> address)
{
    return std::any_of(std::begin(LOCAL_IPV4_RANGES), std::end(LOCAL_IPV4_RANGES),
                       [&](const ipv4_range_t& range) { return InRange(address, range.start, range.prefix_bits); });
}

// ::ffff:0:0/96, where the system puts IPv4 addresses that an IPv6 socket reaches.
bool IsMappedIpv4(const ip_address_t& address)
{
    constexpr uint8_t prefix[IPV4_START] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(std::begin(prefix), std::end(prefix), address.begin());
}

// 64:ff9b::/96, which a translator on the local network turns into the IPv4 address in its last four bytes.
bool IsTranslatedIpv4(const ip_address_t& address)
{
    // The eight bytes not listed are zero, and must be zero in the address too.
    constexpr uint8_t prefix[IPV4_START] = {0, 0x64, 0xff, 0x9b};
    return std::equal(std::begin(prefix), std::end(prefix), address.begin());
}

// Means something only after one of the two tests above has succeeded. The span points into
// `address` and must not outlive it.
std::span<const uint8_t, 4> Ipv4Part(const ip_address_t& address)
{
    return std::span(address).subspan<IPV4_START, 4>();
}

bool IsLocalIpv6(const ip_address_t& address)
{
    // ::/96 holds the all-zero and loopback addresses, and the old IPv4-compatible ones, which lead nowhere public.
    const bool zero_prefix = std::all_of(address.begin(), address.begin() + IPV4_START, [](uint8_t b) { return !b; });
    const bool unique_local = (address[0] & 0xfe) == 0xfc;                   // fc00::/7
    // The top bit of the second byte is set in both ranges, so one test covers them; fe00 to fe7f
    // stay out.
    const bool link_or_site_local = address[0] == 0xfe && address[1] & 0x80; // fe80::/10 and fec0::/10
    const bool multicast = address[0] == 0xff;                               // ff00::/8
    return zero_prefix || unique_local || link_or_site_local || multicast;
}

} // namespace

ip_address_t Curl_Ipv4Address(const std::array<uint8_t, 4>& host)
{
    ip_address_t address{};
    address[10] = address[11] = 0xff;
    std::copy(host.begin(), host.end(), address.begin() + IPV4_START);
    return address;
}

std::optional<ip_address_t> Curl_ParseIpAddress(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string terminated(text);
    std::array<uint8_t, 4> ipv4;
    if (inet_pton(AF_INET, terminated.c_str(), ipv4.data()) == 1)
        return Curl_Ipv4Address(ipv4);
    ip_address_t ipv6;
    if (inet_pton(AF_INET6, terminated.c_str(), ipv6.data()) == 1)
        return ipv6;
    return std::nullopt;
}

std::optional<ip_address_t> Curl_SocketIpAddress(const sockaddr& address, size_t size)
{
    // Storage large and aligned enough for either family. The size tests below ensure that the
    // host bytes came from the caller and are not the zeros of this copy.
    sockaddr_storage copy{};
    std::memcpy(&copy, &address, std::min(size, sizeof copy));
    if (address.sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
        std::array<uint8_t, 4> host;
        std::memcpy(host.data(), &reinterpret_cast<const sockaddr_in&>(copy).sin_addr, host.size());
        return Curl_Ipv4Address(host);
    }
    if (address.sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
        ip_address_t host;
        std::memcpy(host.data(), &reinterpret_cast<const sockaddr_in6&>(copy).sin6_addr, host.size());
        return host;
    }
    return std::nullopt;
}

std::string Curl_IpAddressToString(const ip_address_t& address)
{
    // Room for the longest IPv6 text, and so for dotted IPv4 as well.
    char text[INET6_ADDRSTRLEN] = {};
    if (IsMappedIpv4(address))
        inet_ntop(AF_INET, Ipv4Part(address).data(), text, sizeof text);
    else
        inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

bool Curl_IsLocalNetworkAddress(const ip_address_t& address)
{
    if (IsMappedIpv4(address) || IsTranslatedIpv4(address))
        return IsLocalIpv4(Ipv4Part(address));
    return IsLocalIpv6(address);
}

bool curl_host_filter_t::allows(const ip_address_t& address) const
{
    // An empty `game_server` equals no address, so without one only public hosts pass. The
    // comparison takes all 16 bytes, so an IPv4 server must be given in its mapped form.
    return reach == curl_reach_t::anywhere || address == game_server || !Curl_IsLocalNetworkAddress(address);
}

void Curl_PrintRefusal(zstring_t url, const std::optional<ip_address_t>& host)
{
    Con_Printf("Refused to download %s from %s: the address is of this machine or of its local network\n", url.c_str(),
               host ? Curl_IpAddressToString(*host).c_str() : "an address of an unknown kind");
}

// Nothing also comes back for a URL that libcurl cannot parse, so an empty result does not prove
// that the host is a name. An IPv6 host arrives in brackets, which Curl_ParseIpAddress strips.
std::optional<ip_address_t> Curl_LiteralHostOf(zstring_t url)
{
    const std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return std::nullopt;
    // libcurl allocated the text, so curl_free must release it, after the parsing below.
    const std::unique_ptr<char, void (*)(void*)> owned(host, curl_free);
    return Curl_ParseIpAddress(host);
}
