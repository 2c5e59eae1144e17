/*
 * Computes MD4 digests, and the checksums and keyed digests built from them. Digest feeds whole
 * 64-byte blocks to MD4_Transform, pads what is left into one or two last blocks, and writes out
 * the four state words in little-endian order. A compile-time switch lets the same loop carry a
 * CRC along; without it the `crc` argument is left untouched. HMAC_Digest runs the plain digest
 * twice through a fixed stack buffer, which is what limits its input.
 */
#include "core/digest/md4.h"

#include "core/digest/crc.h"
#include "core/digest/crc_steps.h"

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
// The steps cycle through their round's four rotation counts: step 6 of the first round uses the
// third, 11.
constexpr int shifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr uint32_t constants[3] = {0, 0x5A827999, 0x6ED9EBA1};

// A CRC taken along goes over each block in eight slices, one after every sixth of the transform's 48 steps.
constexpr size_t STEPS_PER_SLICE = 48 / (BLOCK_SIZE / crc_steps::SLICE);

template <int round>
uint32_t MD4_Mix(uint32_t b, uint32_t c, uint32_t d)
{
    // The first round takes each bit from c where b is set and from d elsewhere, the second takes
    // the majority of the three, and the third their parity.
    if constexpr (round == 0)
        return (b & c) | (~b & d);
    else if constexpr (round == 1)
        return (b & c) | (b & d) | (c & d);
    else
        return b ^ c ^ d;
}

// Each round and step is a constant, so that the whole transform is laid out straight, in registers. A CRC taken
// along is a second chain of dependent steps beside the digest's, which the processor runs at the same time.
template <bool with_crc, int round, size_t step>
void MD4_Step(state_t& working, const std::array<uint32_t, 16>& words, uint16_t& crc, const uint8_t* block)
{
    // These are copies, since `working` is overwritten below. One word is replaced in each step
    // and the others move along a place, so four steps renew all four.
    const auto [a, b, c, d] = working;
    const uint32_t sum = a + MD4_Mix<round>(b, c, d) + words[word_order[round][step]] + constants[round];
    working = {d, std::rotl(sum, shifts[round][step % 4]), b, c};
    constexpr size_t index = 16 * round + step;
    // Step 17 of the 48 takes slice 17 / 6 = 2, bytes 16 to 23; step 47 takes the last one, bytes
    // 56 to 63.
    if constexpr (with_crc && index % STEPS_PER_SLICE == STEPS_PER_SLICE - 1)
        crc = crc_steps::AddSlice(crc, block + crc_steps::SLICE * (index / STEPS_PER_SLICE));
}

template <bool with_crc, int round, size_t... steps>
void MD4_Round(state_t& working, const std::array<uint32_t, 16>& words, uint16_t& crc, const uint8_t* block,
               std::index_sequence<steps...>)
{
    (MD4_Step<with_crc, round, steps>(working, words, crc, block), ...);
}

template <bool with_crc>
void MD4_Transform(state_t& state, const uint8_t* block, uint16_t& crc)
{
    std::array<uint32_t, 16> words;
    for (size_t i = 0; i < words.size(); i++)
        words[i] = COM_GetLittleLong(block + 4 * i);

    state_t working = state;
    MD4_Round<with_crc, 0>(working, words, crc, block, std::make_index_sequence<16>());
    MD4_Round<with_crc, 1>(working, words, crc, block, std::make_index_sequence<16>());
    MD4_Round<with_crc, 2>(working, words, crc, block, std::make_index_sequence<16>());
    for (size_t i = 0; i < state.size(); i++)
        state[i] += working[i];
}

// With the CRC along, carries it over the data as well; the padding is the digest's alone.
template <bool with_crc>
md4_digest_t Digest(bytes_t data, uint16_t& crc)
{
    // Taken before the loop shortens `data`, because the padding records the length of the whole
    // message.
    const uint64_t bit_count = data.size() * 8;
    state_t state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    for (; data.size() >= BLOCK_SIZE; data = data.subspan(BLOCK_SIZE))
        MD4_Transform<with_crc>(state, data.data(), crc);
    if constexpr (with_crc)
        crc = CRC_Continue(crc, data);

    // Fewer than 64 bytes remain here. The array's zeros fill the gap between the 0x80 marker and
    // the length.
    std::array<uint8_t, 2 * BLOCK_SIZE> tail{};
    *std::copy(data.begin(), data.end(), tail.begin()) = 0x80;
    // The marker and the length need nine bytes: 55 left-over bytes still fit one block, 55 + 9 =
    // 64, while 56 need two.
    const size_t tail_size = data.size() + 1 + sizeof bit_count <= BLOCK_SIZE ? BLOCK_SIZE : tail.size();
    StoreBytes(&tail[tail_size - sizeof bit_count], bit_count, std::endian::little);
    for (size_t offset = 0; offset < tail_size; offset += BLOCK_SIZE)
        MD4_Transform<false>(state, &tail[offset], crc);

    md4_digest_t digest;
    for (size_t i = 0; i < state.size(); i++)
        COM_PutLittleLong(&digest[4 * i], state[i]);
    return digest;
}

uint32_t BlockChecksum(const md4_digest_t& digest)
{
    uint32_t checksum = 0;
    for (size_t offset = 0; offset < digest.size(); offset += 4)
        checksum ^= COM_GetBigLong(&digest[offset]);
    return checksum;
}

// The digest of the key, XORed with `pad`, followed by the data.
md4_digest_t KeyedDigest(bytes_t key, uint8_t pad, bytes_t data)
{
    // The data must be no longer than 4,032 bytes, which HMAC_Digest checks first, or the copy
    // below would run past the buffer.
    std::array<uint8_t, MAX_HMAC_INPUT> input;
    for (size_t i = 0; i < BLOCK_SIZE; i++)
        input[i] = (i < key.size() ? key[i] : 0) ^ pad;
    std::copy(data.begin(), data.end(), input.begin() + BLOCK_SIZE);
    return MD4_Digest({input.data(), BLOCK_SIZE + data.size()});
}

} // namespace

md4_digest_t MD4_Digest(bytes_t data)
{
    uint16_t no_crc = 0;
    return Digest<false>(data, no_crc);
}

uint32_t MD4_BlockChecksum(bytes_t data)
{
    return BlockChecksum(MD4_Digest(data));
}

md4_with_crc_t MD4_BlockChecksumWithCRC(bytes_t data, uint16_t crc)
{
    const uint32_t checksum = BlockChecksum(Digest<true>(data, crc));
    return {checksum, crc};
}

std::optional<md4_digest_t> HMAC_Digest(bytes_t data, bytes_t key)
{
    if (data.size() > MAX_HMAC_INPUT - BLOCK_SIZE)
        return {};
    // A long key is replaced by its 16-byte digest, so the recursion goes only one level deep.
    if (key.size() > BLOCK_SIZE)
        return HMAC_Digest(data, MD4_Digest(key));
    return KeyedDigest(key, 0x5C, KeyedDigest(key, 0x36, data));
}
