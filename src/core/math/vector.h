// Vectors and boxes. They are plain aggregates: write `vec3_t v{}` for zero.
#pragma once

#include "core/numeric.h"

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double DEG_TO_RAD = PI / 180;
inline constexpr double RAD_TO_DEG = 180 / PI;

// What <cmath> gives for float and double, through the same compiler built-ins: this header is read by nearly every
// file, and <cmath> is a large one.
namespace vector_math {
// clang-format off
inline float Sqrt(float x) { return __builtin_sqrtf(x); }
inline double Sqrt(double x) { return __builtin_sqrt(x); }
inline float Abs(float x) { return __builtin_fabsf(x); }
inline double Abs(double x) { return __builtin_fabs(x); }
inline bool IsFinite(double x) { return __builtin_isfinite(x); } // a float widens exactly
// clang-format on
} // namespace vector_math

// The components of a vec3_t that holds angles, in degrees.
enum { PITCH, YAW, ROLL };

template <typename T>
struct basic_vec3_t {
    // These must stay adjacent and in this order, because operator[] and data() reach y and z by
    // their offset from x.
    T x, y, z;

    // Steps from the start of the object in units of T, so 0, 1 and 2 give x, y and z. The axis is
    // not checked and must be below 3.
    T& operator[](size_t axis) { return *reinterpret_cast<T*>(reinterpret_cast<char*>(this) + axis * sizeof(T)); }
    // Reuses the overload above for its address arithmetic; the cast is harmless because the
    // result is const again.
    const T& operator[](size_t axis) const { return const_cast<basic_vec3_t&>(*this)[axis]; }
    T* data() { return &(*this)[0]; }
    const T* data() const { return &(*this)[0]; }

    static constexpr basic_vec3_t all(T value) { return {value, value, value}; }

    // Explicit, so that going from double to float, which loses precision, has to be written out.
    template <typename Other>
    constexpr explicit operator basic_vec3_t<Other>() const
    {
        return {static_cast<Other>(x), static_cast<Other>(y), static_cast<Other>(z)};
    }

    using vec = basic_vec3_t;
    // Exact, with no tolerance: -0 equals 0, and a vector with a NaN in it does not equal itself.
    friend constexpr bool operator==(const vec&, const vec&) = default;
    friend constexpr vec operator-(const vec& v) { return {-v.x, -v.y, -v.z}; }
    friend constexpr vec operator+(const vec& a, const vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr vec operator-(const vec& a, const vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    // The scalar is converted to T first, so a vec3_t times the double 0.5 stays in float.
    friend constexpr vec operator*(const vec& v, T s) { return {v.x * s, v.y * s, v.z * s}; }
    friend constexpr vec operator*(T s, const vec& v) { return v * s; }
    friend constexpr vec operator/(const vec& v, T s) { return {v.x / s, v.y / s, v.z / s}; }
    // Component by component, as for colours.
    friend constexpr vec operator*(const vec& a, const vec& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

    constexpr vec& operator+=(const vec& v) { return *this = *this + v; }
    constexpr vec& operator-=(const vec& v) { return *this = *this - v; }
    constexpr vec& operator*=(const vec& v) { return *this = *this * v; }
    constexpr vec& operator*=(T s) { return *this = *this * s; }
    constexpr vec& operator/=(T s) { return *this = *this / s; }

    friend constexpr T Dot(const vec& a, const vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters: x cross y gives z, (1, 0, 0) and (0, 1, 0) making (0, 0, 1), and swapping the
    // two flips the sign.
    friend constexpr vec Cross(const vec& a, const vec& b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // Needs no root, so unlike Length it can run at compile time, and it is enough for comparing
    // lengths.
    friend constexpr T LengthSquared(const vec& v) { return Dot(v, v); }
    friend T Length(const vec& v) { return vector_math::Sqrt(Dot(v, v)); }
    friend constexpr T DistanceSquared(const vec& a, const vec& b) { return LengthSquared(a - b); }
    friend T Distance(const vec& a, const vec& b) { return Length(a - b); }
    friend vec Abs(const vec& v) { return {vector_math::Abs(v.x), vector_math::Abs(v.y), vector_math::Abs(v.z)}; }
    friend bool IsFinite(const vec& v)
    {
        return vector_math::IsFinite(v.x) && vector_math::IsFinite(v.y) && vector_math::IsFinite(v.z);
    }
    friend constexpr bool IsZero(const vec& v) { return v == vec{}; }

    friend constexpr vec Min(const vec& a, const vec& b)
    {
        // A comparison with NaN is false, so the component of b is taken whenever either side is
        // NaN. Max does the same.
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    friend constexpr vec Max(const vec& a, const vec& b)
    {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }

    // A zero vector stays zero.
    friend vec Normalized(const vec& v)
    {
        const T length = Length(v);
        // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). Components so small that their squares
        // underflow to 0 also come back unchanged.
        return length != 0 ? v / length : v;
    }
};

using vec3_t = basic_vec3_t<float>;
using dvec3_t = basic_vec3_t<double>;

// Normalises in place and returns the former length.
inline float Math_VectorNormalizeLength(vec3_t& v)
{
    const float length = Length(v);
    // A zero vector is left alone and the result is 0, which a caller can test to learn that there
    // is no direction.
    if (length != 0)
        v /= length;
    return length;
}

struct vec2_t {
    float x, y;

    // An axis other than 0 gives y, so there is no range check to rely on.
    float& operator[](size_t axis) { return axis == 0 ? x : y; }
    float operator[](size_t axis) const { return axis == 0 ? x : y; }

    friend constexpr bool operator==(const vec2_t&, const vec2_t&) = default;
    friend constexpr vec2_t operator+(vec2_t a, vec2_t b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr vec2_t operator-(vec2_t a, vec2_t b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr vec2_t operator*(vec2_t v, float s) { return {v.x * s, v.y * s}; }
};

// Also a colour with alpha, a quaternion, or a plane with its distance in w.
struct vec4_t {
    float x, y, z, w;

    // The same stepping as in basic_vec3_t, here for 0 to 3, so the four members must stay
    // adjacent.
    float& operator[](size_t i) { return *reinterpret_cast<float*>(reinterpret_cast<char*>(this) + i * sizeof(float)); }
    const float& operator[](size_t i) const { return const_cast<vec4_t&>(*this)[i]; }
    float* data() { return &(*this)[0]; }
    const float* data() const { return &(*this)[0]; }
    constexpr vec3_t xyz() const { return {x, y, z}; }

    using vec = vec4_t;
    friend constexpr bool operator==(const vec&, const vec&) = default;
    friend constexpr vec operator+(const vec& a, const vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr vec operator-(const vec& a, const vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr vec operator*(const vec& a, const vec& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
    friend constexpr vec operator*(const vec& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
    friend constexpr float Dot(const vec& a, const vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
};

// With w = -1, the Dot with a plane that keeps its distance in w gives Dot(normal, v) minus that
// distance.
constexpr vec4_t Vec4(const vec3_t& v, float w)
{
    return {v.x, v.y, v.z, w};
}

// An axis-aligned box. Its faces belong to it.
struct box_t {
    vec3_t mins, maxs;

    // Holds nothing, until something is added.
    static constexpr box_t inverted()
    {
        constexpr float huge = std::numeric_limits<float>::max();
        // The first point added is below huge and above -huge on its axes, so it replaces both
        // corners.
        return {vec3_t::all(huge), vec3_t::all(-huge)};
    }
    // A cube whose side is twice the radius: a radius of 16 around the origin spans -16 to 16.
    static constexpr box_t around(const vec3_t& center, float radius) { return box_t{center, center}.expanded(radius); }

    constexpr vec3_t center() const { return (mins + maxs) * 0.5f; }
    constexpr vec3_t size() const { return maxs - mins; }
    constexpr box_t translated(const vec3_t& offset) const { return {mins + offset, maxs + offset}; }
    // A negative margin shrinks the box, and one beyond half its size puts mins above maxs.
    constexpr box_t expanded(float margin) const { return {mins - vec3_t::all(margin), maxs + vec3_t::all(margin)}; }
    // Boxes that do not meet give mins above maxs on the axis that parts them: 0..1 and 2..3 make
    // 2..1.
    constexpr box_t intersection(const box_t& other) const { return {Max(mins, other.mins), Min(maxs, other.maxs)}; }
    // Clamps axis by axis, so a point inside is returned as it is, and -5 against 0..10 gives 0.
    constexpr vec3_t nearest_point(const vec3_t& point) const { return Max(mins, Min(point, maxs)); }

    // Bit n of `index` chooses the maximum on axis n.
    constexpr vec3_t corner(unsigned index) const
    {
        // Only the low three bits are read, so a caller may pass ~index to get the opposite
        // corner: ~5 acts as 2.
        return {index & 1 ? maxs.x : mins.x, index & 2 ? maxs.y : mins.y, index & 4 ? maxs.z : mins.z};
    }

    // Both new corners are worked out before the assignment. Adding an inverted box changes
    // nothing.
    constexpr void add(const box_t& other) { *this = {Min(mins, other.mins), Max(maxs, other.maxs)}; }
    constexpr void add(const vec3_t& point) { add(box_t{point, point}); }

    // The comparisons include equality, so 0..1 and 1..2 overlap.
    constexpr bool overlaps(const box_t& other) const
    {
        return mins.x <= other.maxs.x && maxs.x >= other.mins.x && mins.y <= other.maxs.y && maxs.y >= other.mins.y &&
               mins.z <= other.maxs.z && maxs.z >= other.mins.z;
    }
    // Handing over the corners swapped turns the overlap test into mins <= inner.mins and maxs >=
    // inner.maxs. For 2..3 inside 0..10 that is 0 <= 2 and 10 >= 3.
    constexpr bool contains(const box_t& inner) const { return overlaps({inner.maxs, inner.mins}); }
    constexpr bool contains(const vec3_t& point) const { return overlaps({point, point}); }

    friend constexpr bool operator==(const box_t&, const box_t&) = default;
};
