/*
 * Conversions between a protocol's name, number and enum value all scan one constant table through
 * FindRow, each with its own test, and take one field of the row that comes back.
 */
#include "net/protocol/version.h"

namespace {

struct protocol_row_t {
    int number;
    protocolversion_t protocol;
    const char* name;
};

// The first match wins, which decides what number 15 means.
constexpr protocol_row_t protocolversioninfo[] = {
    {3504, PROTOCOL_KV7, "KV7"},
    {3503, PROTOCOL_KV6, "KV6"},
    {3502, PROTOCOL_KV5, "KV5"},
    {3501, PROTOCOL_KV4, "KV4"},
    {3500, PROTOCOL_KV3, "KV3"},
    {97, PROTOCOL_KV2, "KV2"},
    {96, PROTOCOL_KV1, "KV1"},
    {15, PROTOCOL_ZORVAKV, "ZORVAKV"},
    {15, PROTOCOL_ZORVA, "ZORVA"},
    {28, PROTOCOL_ZW, "ZW"},
    {250, PROTOCOL_MORVENAMOVIE, "MORVENAMOVIE"},
    {10000, PROTOCOL_MORVENABJP, "MORVENABJP"},
    {10001, PROTOCOL_MORVENABJP2, "MORVENABJP2"},
    {10002, PROTOCOL_MORVENABJP3, "MORVENABJP3"},
};

// Returns a row even when none matches, so callers take a field without checking.
template <typename Test>
protocol_row_t FindRow(Test matches)
{
    for (const protocol_row_t& row : protocolversioninfo) {
        if (matches(row))
            return row;
    }
    return {0, PROTOCOL_UNKNOWN, "UNKNOWN"};
}

protocol_row_t RowOf(protocolversion_t protocol)
{
    return FindRow([&](const protocol_row_t& row) { return row.protocol == protocol; });
}

} // namespace

protocolversion_t Protocol_EnumForName(std::string_view name)
{
    // Case is ignored: "zorva" finds PROTOCOL_ZORVA, though its number, 15, does not lead back to
    // it.
    return FindRow([&](const protocol_row_t& row) { return EqualsNoCase(row.name, name); }).protocol;
}

protocolversion_t Protocol_EnumForNumber(int number)
{
    return FindRow([&](const protocol_row_t& row) { return row.number == number; }).protocol;
}

const char* Protocol_NameForEnum(protocolversion_t protocol)
{
    // The row is a temporary copy, but its name points to a string literal, so the pointer stays
    // valid.
    return RowOf(protocol).name;
}

int Protocol_NumberForEnum(protocolversion_t protocol)
{
    return RowOf(protocol).number;
}

std::string Protocol_Names()
{
    std::string names;
    // Only the first name goes without a space before it, giving "KV7 KV6 ..." in table order.
    for (const protocol_row_t& row : protocolversioninfo)
        names.append(names.empty() ? "" : " ").append(row.name);
    return names;
}
