// MD4 (RFC 1320), for map checksums, and HMAC (RFC 2104) over it, for signed remote-console commands.
#pragma once

#include "core/bytes.h"

#include <array>
#include <optional>

using md4_digest_t = std::array<uint8_t, 16>;

md4_digest_t MD4_Digest(bytes_t data);

// The digest's four big-endian words, XORed together.
uint32_t MD4_BlockChecksum(bytes_t data);

// HMAC-MD4. Nothing for more than 4,032 bytes of data.
std::optional<md4_digest_t> HMAC_Digest(bytes_t data, bytes_t key);
