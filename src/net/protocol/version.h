// The protocols' names and wire numbers, and the families they fall into.
#pragma once

#include "core/message.h"

// PROTOCOL_UNKNOWN, "UNKNOWN" or 0 when there is no match. Number 15 is PROTOCOL_ZORVAKV, never PROTOCOL_ZORVA.
protocolversion_t Protocol_EnumForName(std::string_view name);
protocolversion_t Protocol_EnumForNumber(int number);
const char* Protocol_NameForEnum(protocolversion_t protocol);
int Protocol_NumberForEnum(protocolversion_t protocol);

// All the names, with spaces between.
std::string Protocol_Names();

// KV1 to KV7 give 1 to 7, all others 0.
constexpr int Protocol_KVGeneration(protocolversion_t protocol)
{
    const bool is_kv = protocol >= PROTOCOL_KV7 && protocol <= PROTOCOL_KV1;
    return is_kv ? static_cast<int>(PROTOCOL_KV1) - static_cast<int>(protocol) + 1 : 0;
}

// Whether it is one of KV<first> to KV<last>.
constexpr bool Protocol_IsKV(protocolversion_t protocol, int first = 1, int last = 7)
{
    return Protocol_KVGeneration(protocol) >= first && Protocol_KVGeneration(protocol) <= last;
}

// The three with 16-bit model numbers.
constexpr bool Protocol_IsBJP(protocolversion_t protocol)
{
    return protocol == PROTOCOL_MORVENABJP || protocol == PROTOCOL_MORVENABJP2 || protocol == PROTOCOL_MORVENABJP3;
}

// The six that send entities as fast updates.
constexpr bool Protocol_IsZorvaFamily(protocolversion_t protocol)
{
    return protocol == PROTOCOL_ZORVA || protocol == PROTOCOL_ZORVAKV || protocol == PROTOCOL_MORVENAMOVIE ||
           Protocol_IsBJP(protocol);
}
