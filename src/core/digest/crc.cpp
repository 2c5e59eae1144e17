#include "core/digest/crc.h"

#include "core/text/string.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint16_t INITIAL_CRC = 0xFFFF;

constexpr auto crc_table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < table.size(); byte++) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc << 1 ^ (crc & 0x8000 ? 0x1021 : 0);
        table[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}();

constexpr uint16_t AddByte(uint16_t crc, uint8_t byte)
{
    return static_cast<uint16_t>(crc << 8 ^ crc_table[crc >> 8 ^ byte]);
}

// Eight bytes at a time. Row k holds what a byte adds when k zero bytes follow it; the running value is what the
// first two bytes of the next eight are XORed with.
constexpr size_t SLICE = 8;
constexpr auto slice_tables = [] {
    std::array<std::array<uint16_t, 256>, SLICE> tables{};
    tables[0] = crc_table;
    for (size_t row = 1; row < SLICE; row++)
        for (unsigned byte = 0; byte < 256; byte++)
            tables[row][byte] = AddByte(tables[row - 1][byte], 0);
    return tables;
}();

uint16_t AddSlice(uint16_t crc, const uint8_t* bytes)
{
    auto result = static_cast<uint16_t>(slice_tables[SLICE - 1][bytes[0] ^ crc >> 8] ^
                                        slice_tables[SLICE - 2][bytes[1] ^ (crc & 0xFF)]);
    for (size_t i = 2; i < SLICE; i++)
        result ^= slice_tables[SLICE - 1 - i][bytes[i]];
    return result;
}

// Part of the protocol: both ends must hold the same bytes. They are the high bytes of a xorshift sequence.
constexpr auto sequence_table = [] {
    std::array<uint8_t, 1024> table{};
    uint32_t state = 0x6772696D;
    for (uint8_t& byte : table) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return table;
}();

} // namespace

uint16_t CRC_Block(bytes_t data)
{
    uint16_t crc = INITIAL_CRC;
    size_t at = 0;
    for (; at + SLICE <= data.size(); at += SLICE)
        crc = AddSlice(crc, &data[at]);
    for (const uint8_t byte : data.subspan(at))
        crc = AddByte(crc, byte);
    return crc;
}

uint16_t CRC_Block_CaseInsensitive(bytes_t data)
{
    uint16_t crc = INITIAL_CRC;
    for (const char c : AsText(data))
        crc = AddByte(crc, ToLower(c));
    return crc;
}

uint8_t CRC_SequenceChecksumByte(bytes_t data, uint32_t sequence)
{
    const uint8_t* salt = &sequence_table[sequence % (sequence_table.size() - 4)];
    uint16_t crc = CRC_Block(data.first(std::min<size_t>(data.size(), 60)));
    crc = AddByte(crc, static_cast<uint8_t>(salt[0] ^ sequence));
    crc = AddByte(crc, salt[1]);
    crc = AddByte(crc, static_cast<uint8_t>(salt[2] ^ sequence >> 8));
    return static_cast<uint8_t>(AddByte(crc, salt[3]));
}
