#include "core/digest/md4.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t BLOCK_SIZE = 64;
constexpr size_t MAX_HMAC_INPUT = 4096;

using state_t = std::array<uint32_t, 4>;

constexpr int word_order[3][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15},
};
constexpr int shifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr uint32_t constants[3] = {0, 0x5A827999, 0x6ED9EBA1};

template <int round>
uint32_t MD4_Mix(uint32_t b, uint32_t c, uint32_t d)
{
    if constexpr (round == 0)
        return (b & c) | (~b & d);
    else if constexpr (round == 1)
        return (b & c) | (b & d) | (c & d);
    else
        return b ^ c ^ d;
}

// Each round and step is a constant, so that the whole transform is laid out straight, in registers.
template <int round, size_t step>
void MD4_Step(state_t& working, const std::array<uint32_t, 16>& words)
{
    const auto [a, b, c, d] = working;
    const uint32_t sum = a + MD4_Mix<round>(b, c, d) + words[word_order[round][step]] + constants[round];
    working = {d, std::rotl(sum, shifts[round][step % 4]), b, c};
}

template <int round, size_t... steps>
void MD4_Round(state_t& working, const std::array<uint32_t, 16>& words, std::index_sequence<steps...>)
{
    (MD4_Step<round, steps>(working, words), ...);
}

void MD4_Transform(state_t& state, const uint8_t* block)
{
    std::array<uint32_t, 16> words;
    for (size_t i = 0; i < words.size(); i++)
        words[i] = COM_GetLittleLong(block + 4 * i);

    state_t working = state;
    MD4_Round<0>(working, words, std::make_index_sequence<16>());
    MD4_Round<1>(working, words, std::make_index_sequence<16>());
    MD4_Round<2>(working, words, std::make_index_sequence<16>());
    for (size_t i = 0; i < state.size(); i++)
        state[i] += working[i];
}

// The digest of the key, XORed with `pad`, followed by the data.
md4_digest_t KeyedDigest(bytes_t key, uint8_t pad, bytes_t data)
{
    std::array<uint8_t, MAX_HMAC_INPUT> input;
    for (size_t i = 0; i < BLOCK_SIZE; i++)
        input[i] = (i < key.size() ? key[i] : 0) ^ pad;
    std::copy(data.begin(), data.end(), input.begin() + BLOCK_SIZE);
    return MD4_Digest({input.data(), BLOCK_SIZE + data.size()});
}

} // namespace

md4_digest_t MD4_Digest(bytes_t data)
{
    const uint64_t bit_count = data.size() * 8;
    state_t state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    for (; data.size() >= BLOCK_SIZE; data = data.subspan(BLOCK_SIZE))
        MD4_Transform(state, data.data());

    std::array<uint8_t, 2 * BLOCK_SIZE> tail{};
    *std::copy(data.begin(), data.end(), tail.begin()) = 0x80;
    const size_t tail_size = data.size() + 1 + sizeof bit_count <= BLOCK_SIZE ? BLOCK_SIZE : tail.size();
    StoreBytes(&tail[tail_size - sizeof bit_count], bit_count, std::endian::little);
    for (size_t offset = 0; offset < tail_size; offset += BLOCK_SIZE)
        MD4_Transform(state, &tail[offset]);

    md4_digest_t digest;
    for (size_t i = 0; i < state.size(); i++)
        COM_PutLittleLong(&digest[4 * i], state[i]);
    return digest;
}

uint32_t MD4_BlockChecksum(bytes_t data)
{
    const md4_digest_t digest = MD4_Digest(data);
    uint32_t checksum = 0;
    for (size_t offset = 0; offset < digest.size(); offset += 4)
        checksum ^= COM_GetBigLong(&digest[offset]);
    return checksum;
}

std::optional<md4_digest_t> HMAC_Digest(bytes_t data, bytes_t key)
{
    if (data.size() > MAX_HMAC_INPUT - BLOCK_SIZE)
        return {};
    if (key.size() > BLOCK_SIZE)
        return HMAC_Digest(data, MD4_Digest(key));
    return KeyedDigest(key, 0x5C, KeyedDigest(key, 0x36, data));
}
