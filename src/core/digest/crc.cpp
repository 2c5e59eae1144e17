/*
 * Computes a 16-bit CRC over whole buffers, over buffers in pieces, and over text without regard
 * to case. The plain forms meet in CRC_Continue, which takes eight bytes at a time and the rest
 * singly. The packet check byte salts such a CRC with the sequence number and with a table built
 * at compile time.
 */
#include "core/digest/crc.h"

#include "core/digest/crc_steps.h"
#include "core/text/string.h"

#include <algorithm>
#include <array>

using crc_steps::AddByte;
using crc_steps::AddSlice;
using crc_steps::INITIAL_CRC;
using crc_steps::SLICE;

namespace {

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
    return CRC_Continue(INITIAL_CRC, data);
}

uint16_t CRC_Continue(uint16_t crc, bytes_t data)
{
    size_t at = 0;
    // For 20 bytes, two slices bring `at` to 16 and the last four bytes go singly.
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
    // The modulus is 1020, so the salt starts at 1019 at most and its four bytes end at 1022,
    // inside the table.
    const uint8_t* salt = &sequence_table[sequence % (sequence_table.size() - 4)];
    uint16_t crc = CRC_Block(data.first(std::min<size_t>(data.size(), 60)));
    crc = AddByte(crc, static_cast<uint8_t>(salt[0] ^ sequence));
    crc = AddByte(crc, salt[1]);
    crc = AddByte(crc, static_cast<uint8_t>(salt[2] ^ sequence >> 8));
    return static_cast<uint8_t>(AddByte(crc, salt[3]));
}
