// Conversions that stay defined for every input. Floats from outside become integers only through here.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

// Truncates toward zero. A value out of range gives the nearest limit, and NaN gives 0.
template <std::integral Int = int, std::floating_point Float>
constexpr Int SaturateToInt(Float value)
{
    constexpr Int lowest = std::numeric_limits<Int>::min();
    constexpr Int highest = std::numeric_limits<Int>::max();
    if (value > static_cast<Float>(lowest) && value < static_cast<Float>(highest)) [[likely]]
        return static_cast<Int>(value);
    return value > 0 ? highest : value < 0 ? lowest : 0;
}

// Rounds half away from zero, then saturates.
template <std::integral Int = int>
constexpr Int RoundToInt(double value)
{
    return SaturateToInt<Int>(value >= 0 ? value + 0.5 : value - 0.5);
}

// Unlike std::clamp, defined for any limits; NaN gives `low`.
template <typename T>
constexpr T Clamp(T value, std::type_identity_t<T> low, std::type_identity_t<T> high)
{
    return value >= low ? (value < high ? value : high) : low;
}

template <typename T>
constexpr T Lerp(const T& from, const T& to, float fraction)
{
    return from + (to - from) * fraction;
}

// The remainder in 0..divisor-1, also for negative values; 0 when the divisor is not positive.
constexpr int PositiveModulo(int64_t value, int divisor)
{
    if (divisor <= 0)
        return 0;
    const auto remainder = static_cast<int>(value % divisor);
    return remainder < 0 ? remainder + divisor : remainder;
}

// Whether a possibly negative index names an element of `range`.
template <std::integral Index, typename Range>
constexpr bool IsValidIndex(Index index, const Range& range)
{
    if constexpr (std::is_array_v<Range>)
        return static_cast<uint64_t>(index) < std::extent_v<Range>;
    else
        return static_cast<uint64_t>(index) < range.size();
}

// The smallest power of two that is at least n; 0 when that does not fit.
constexpr uint32_t Math_CeilPowerOf2(uint32_t n)
{
    uint32_t power = 1;
    while (power != 0 && power < n)
        power <<= 1;
    return power;
}
