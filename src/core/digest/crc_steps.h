// The steps of the 16-bit CRC, for its own loop and for the MD4 loop that takes it along over the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc_steps {

inline constexpr uint16_t INITIAL_CRC = 0xFFFF;

inline constexpr auto crc_table = [] {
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
inline constexpr size_t SLICE = 8;
inline constexpr auto slice_tables = [] {
    std::array<std::array<uint16_t, 256>, SLICE> tables{};
    tables[0] = crc_table;
    for (size_t row = 1; row < SLICE; row++)
        for (unsigned byte = 0; byte < 256; byte++)
            tables[row][byte] = AddByte(tables[row - 1][byte], 0);
    return tables;
}();

inline uint16_t AddSlice(uint16_t crc, const uint8_t* bytes)
{
    auto result = static_cast<uint16_t>(slice_tables[SLICE - 1][bytes[0] ^ crc >> 8] ^
                                        slice_tables[SLICE - 2][bytes[1] ^ (crc & 0xFF)]);
    for (size_t i = 2; i < SLICE; i++)
        result ^= slice_tables[SLICE - 1 - i][bytes[i]];
    return result;
}

} // namespace crc_steps
