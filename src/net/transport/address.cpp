/*
 * Turns text into addresses and back. Text is split at its last colon into host and port; the host
 * is then tried as "local", as dotted numbers and last as a name, so only a name can reach the
 * cache or the blocking system lookup. The cache is shared between threads under its mutex, and
 * keeps failures as well as answers.
 */
#include "net/transport/address.h"

#include "core/host_state.h"

#include <bit>
#include <netdb.h>
#include <netinet/in.h>

namespace {

using ipv4_host_t = std::array<uint8_t, 4>;

constexpr size_t MAX_HOST_NAME = 128;
constexpr double NAME_CACHE_SECONDS = 12 * 60 * 60;

struct vqnetnamecache_t {
    fixed_string_t<MAX_HOST_NAME> name;
    std::optional<ipv4_host_t> host; // nothing when the name did not resolve
    double expiry = 0;
};

mutex_t name_cache_mutex;
std::array<vqnetnamecache_t, 64> name_cache;
// Counts up for good; its remainder by 64 picks the slot, so the entry written longest ago is the
// one replaced, expired or not.
size_t next_cache_entry = 0;

// Up to four numbers with dots between; missing ones are 0. Anything else in the text makes it a name: a host name
// may begin with a digit ("3d.example.org"), and read as far as its numbers go it would be taken for 3.0.0.0.
std::optional<ipv4_host_t> ParseDottedNumbers(std::string_view text)
{
    if (!IsDigit(CharAt(text, 0)))
        return {};
    ipv4_host_t host{};
    size_t index = 0;
    // "10.1" gives 10.1.0.0. The limit is tested at each digit, so "256" fails when 25 becomes
    // 256; a fourth dot falls through to the digit test and fails there.
    for (const char c : text) {
        if (c == '.' && index + 1 < host.size())
            index++;
        else if (const int value = host[index] * 10 + (c - '0'); IsDigit(c) && value <= 255)
            host[index] = static_cast<uint8_t>(value);
        else
            return {};
    }
    return host;
}

std::optional<ipv4_host_t> AskSystem(zstring_t name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* answers = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &answers) != 0)
        return {};
    sockaddr_in first;
    std::memcpy(&first, answers->ai_addr, sizeof first);
    freeaddrinfo(answers);
    // sin_addr is in network byte order, so its bytes in memory are the four numbers from left to
    // right.
    return std::bit_cast<ipv4_host_t>(first.sin_addr);
}

std::optional<ipv4_host_t> ResolveName(std::string_view text)
{
    // No use asking about these; the second is an IPv6 address.
    if (text.empty() || Contains(text, ":"))
        return {};

    vqnetnamecache_t fresh;
    fresh.name = text;
    {
        lock_guard_t lock(name_cache_mutex);
        for (const vqnetnamecache_t& entry : name_cache) {
            if (entry.name == fresh.name && entry.expiry > host_realtime)
                return entry.host;
        }
    }
    // The mutex is not held here, so a slow lookup does not stop other threads' cache hits. Two
    // threads may ask for the same name at once, and each then stores an entry.
    fresh.host = AskSystem(fresh.name);
    fresh.expiry = host_realtime + NAME_CACHE_SECONDS;

    lock_guard_t lock(name_cache_mutex);
    name_cache[next_cache_entry++ % name_cache.size()] = fresh;
    return fresh.host;
}

} // namespace

std::optional<vqnetaddress_t> VQNET_StringToAddress(std::string_view text, int default_port)
{
    const size_t colon = text.rfind(':');
    // No port, or one that reads as 0, means the default.
    const int given_port = colon == text.npos ? 0 : COM_ToInt(text.substr(colon + 1));
    const int port = given_port != 0 ? given_port : default_port;
    if (port < 0 || port > UINT16_MAX)
        return {};

    std::string_view name = text.substr(0, colon);
    if (name.starts_with('[') && name.ends_with(']'))
        name = name.substr(1, name.size() - 2);
    if (name == "local")
        return VQNET_AddressFromPort(vqnetaddresstype_t::loopback, port);

    std::optional<ipv4_host_t> host = ParseDottedNumbers(name);
    if (!host)
        host = ResolveName(name);
    if (!host)
        return {};
    return vqnetaddress_t{vqnetaddresstype_t::ipv4, *host, static_cast<uint16_t>(port)};
}

address_text_t VQNET_AddressToString(const vqnetaddress_t& address, bool include_port)
{
    address_text_t text;
    if (address.type == vqnetaddresstype_t::none)
        return text;
    if (address.is_loopback())
        text = "local";
    else
        text.appendf("%d.%d.%d.%d", address.host[0], address.host[1], address.host[2], address.host[3]);
    if (include_port)
        text.appendf(":%d", address.port);
    return text;
}
