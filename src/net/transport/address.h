// Where a datagram comes from or goes to: a port of this process's own loopback transport, or IPv4.
#pragma once

#include "core/text/string.h"

#include <array>
#include <cstdint>
#include <optional>

enum class vqnetaddresstype_t { none, loopback, ipv4 };

struct vqnetaddress_t {
    vqnetaddresstype_t type = vqnetaddresstype_t::none;
    std::array<uint8_t, 4> host{}; // zero for loopback
    uint16_t port = 0;

    // The in-process transport, not 127.0.0.1.
    bool is_loopback() const { return type == vqnetaddresstype_t::loopback; }
    bool same_host(const vqnetaddress_t& other) const { return type == other.type && host == other.host; }
    bool operator==(const vqnetaddress_t&) const = default;
};

// For IPv4, on every interface.
inline vqnetaddress_t VQNET_AddressFromPort(vqnetaddresstype_t type, int port)
{
    return {type, {}, static_cast<uint16_t>(port)};
}

// "local", dotted numbers or a host name, each with an optional ":port". Looking a name up blocks; the answer, or
// the lack of one, is remembered for twelve hours.
std::optional<vqnetaddress_t> VQNET_StringToAddress(std::string_view text, int default_port);

using address_text_t = fixed_string_t<24>;

// Empty for an address of no type.
address_text_t VQNET_AddressToString(const vqnetaddress_t& address, bool include_port = true);
