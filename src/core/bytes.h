// Views of raw bytes, and integers and floats in a stated byte order at any alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

using bytes_t = std::span<const uint8_t>;

inline constexpr bool mem_bigendian = std::endian::native == std::endian::big;

// Both casts only view the same memory, so the result must not outlive what it was made from.
inline bytes_t AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(bytes_t bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// T is an integer or a float of 1, 2, 4 or 8 bytes.
template <typename T>
constexpr T SwapBytes(T value)
{
    // std::bit_cast compiles only between types of equal size, so the branches that don't fit T
    // must be discarded at compile time. Going through the unsigned integer lets floats be swapped
    // too.
    if constexpr (sizeof(T) == 2)
        return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
    else if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
    else if constexpr (sizeof(T) == 8)
        return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
    else
        return value;
}

// Needs sizeof(T) readable bytes at `at`; byte_reader_t makes sure of them by taking the field
// through bytes() first.
template <typename T>
T LoadBytes(const uint8_t* at, std::endian order)
{
    T value;
    // Copied rather than read through a cast pointer, which would be undefined at an unaligned
    // address.
    std::memcpy(&value, at, sizeof value);
    // The bytes 12 34 (hex), read as big-endian on a little-endian machine, load as 0x3412 and are
    // swapped to 0x1234.
    return order == std::endian::native ? value : SwapBytes(value);
}

template <typename T>
void StoreBytes(uint8_t* at, T value, std::endian order)
{
    if (order != std::endian::native)
        value = SwapBytes(value);
    std::memcpy(at, &value, sizeof value);
}

// clang-format off
inline int16_t COM_GetBigShort(const uint8_t* at) { return LoadBytes<int16_t>(at, std::endian::big); }
inline int32_t COM_GetBigLong(const uint8_t* at) { return LoadBytes<int32_t>(at, std::endian::big); }
inline float COM_GetBigFloat(const uint8_t* at) { return LoadBytes<float>(at, std::endian::big); }
// The result is signed: the bytes FE FF give -2, not 65534.
inline int16_t COM_GetLittleShort(const uint8_t* at) { return LoadBytes<int16_t>(at, std::endian::little); }
inline int32_t COM_GetLittleLong(const uint8_t* at) { return LoadBytes<int32_t>(at, std::endian::little); }
inline float COM_GetLittleFloat(const uint8_t* at) { return LoadBytes<float>(at, std::endian::little); }
// The parameter is unsigned, so a negative argument wraps: -2 arrives as 0xFFFE and is stored as
// FF FE, which COM_GetBigShort reads back as -2.
inline void COM_PutBigShort(uint8_t* at, uint16_t value) { StoreBytes(at, value, std::endian::big); }
inline void COM_PutBigLong(uint8_t* at, uint32_t value) { StoreBytes(at, value, std::endian::big); }
inline void COM_PutLittleShort(uint8_t* at, uint16_t value) { StoreBytes(at, value, std::endian::little); }
inline void COM_PutLittleLong(uint8_t* at, uint32_t value) { StoreBytes(at, value, std::endian::little); }
// clang-format on
