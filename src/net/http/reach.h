// Which hosts a download may connect to. A program that a remote server or a demo sent may fetch from the web, but not
// from this machine or its local network: a router's or a local tool's pages would answer it as they answer the
// player, and it could pass on what they said. The game server's own address stays open to it, so that a server on
// the local network can still offer its own pages.
#pragma once

#include "core/text/string.h"

#include <array>
#include <cstdint>
#include <optional>

struct sockaddr;

// IPv4 addresses are held in their IPv6 form, ::ffff:a.b.c.d.
using ip_address_t = std::array<uint8_t, 16>;

ip_address_t Curl_Ipv4Address(const std::array<uint8_t, 4>& host);
// Dotted numbers, or IPv6 with or without brackets. Nothing for a host name.
std::optional<ip_address_t> Curl_ParseIpAddress(std::string_view text);
// Nothing for a family other than IPv4 and IPv6, or a size too small for it.
std::optional<ip_address_t> Curl_SocketIpAddress(const sockaddr& address, size_t size);
// IPv4 addresses in the dotted form.
std::string Curl_IpAddressToString(const ip_address_t& address);

// Loopback, all-zero, private, shared (carrier NAT), link-local, site- and unique-local, multicast, reserved and
// broadcast addresses; IPv4 ones also when mapped into IPv6 or behind the prefix of a translator to IPv4.
bool Curl_IsLocalNetworkAddress(const ip_address_t& address);

enum class curl_reach_t {
    anywhere,
    public_hosts, // and the game server's
};

struct curl_host_filter_t {
    curl_reach_t reach = curl_reach_t::anywhere;
    std::optional<ip_address_t> game_server; // allowed even on the local network

    bool allows(const ip_address_t& address) const;
};

// The console line that says why a download did not reach `host`.
void Curl_PrintRefusal(zstring_t url, const std::optional<ip_address_t>& host);

// The host of the URL as libcurl reads it, when it is written as an address. Nothing for a host name.
std::optional<ip_address_t> Curl_LiteralHostOf(zstring_t url);
