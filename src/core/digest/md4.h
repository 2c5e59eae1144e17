// MD4 (RFC 1320), for map checksums, and HMAC (RFC 2104) over it, for signed remote-console commands.
#pragma once

#include "core/bytes.h"

#include <array>
#include <optional>

using md4_digest_t = std::array<uint8_t, 16>;

md4_digest_t MD4_Digest(bytes_t data);

// The digest's four big-endian words, XORed together.
uint32_t MD4_BlockChecksum(bytes_t data);

// MD4_BlockChecksum of the data, and a CRC (core/digest/crc.h) carried on over the same bytes, in one pass at little
// more than the cost of the checksum alone: a map's lumps and its whole file's CRC.
struct md4_with_crc_t {
    uint32_t checksum;
    uint16_t crc;
};
md4_with_crc_t MD4_BlockChecksumWithCRC(bytes_t data, uint16_t crc);

// HMAC-MD4. Nothing for more than 4,032 bytes of data.
std::optional<md4_digest_t> HMAC_Digest(bytes_t data, bytes_t key);
