// Vectors, boxes and rigid transforms for the content tools, in double precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools {

// Provides the arithmetic for placing points: vectors carry the componentwise and geometric
// operations, boxes grow from points or other boxes, and a placement combines a rotation with an
// offset. Products of rotations or placements apply the right-hand operand first, so a parent
// stands to the left of its child. The rotation formulas hold only for unit quaternions, and
// nothing here normalises one again after a product.
struct xyz_t {
    double x = 0, y = 0, z = 0;

    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    double& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    xyz_t operator-() const { return {-x, -y, -z}; }
    xyz_t operator+(const xyz_t& b) const { return {x + b.x, y + b.y, z + b.z}; }
    xyz_t operator-(const xyz_t& b) const { return {x - b.x, y - b.y, z - b.z}; }
    xyz_t operator*(const xyz_t& b) const { return {x * b.x, y * b.y, z * b.z}; }
    xyz_t operator*(double s) const { return {x * s, y * s, z * s}; }
    xyz_t operator/(double s) const { return {x / s, y / s, z / s}; }
    xyz_t& operator+=(const xyz_t& b) { return *this = *this + b; }
    bool operator==(const xyz_t&) const = default;

    double dot(const xyz_t& b) const { return x * b.x + y * b.y + z * b.z; }
    xyz_t cross(const xyz_t& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    double length() const { return std::sqrt(dot(*this)); }
    double largest() const { return std::max({x, y, z}); }
    // A zero vector stays zero instead of dividing by a length of 0.
    xyz_t unit() const { return dot(*this) > 0 ? *this / length() : xyz_t{}; }
};

inline constexpr xyz_t AXES[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr double FULL_TURN = 2 * std::numbers::pi;

// An axial box; empty until a point is added.
struct extent_t {
    // The limits start inside out, so the first point replaces both corners.
    xyz_t mins{1e30, 1e30, 1e30}, maxs{-1e30, -1e30, -1e30};

    void add(const xyz_t& p)
    {
        mins = {std::min(mins.x, p.x), std::min(mins.y, p.y), std::min(mins.z, p.z)};
        maxs = {std::max(maxs.x, p.x), std::max(maxs.y, p.y), std::max(maxs.z, p.z)};
    }
    void add(const extent_t& b)
    {
        // Without this check the inverted corners of an empty box would stretch this one to 1e30
        // each way.
        if (b.empty())
            return;
        add(b.mins);
        add(b.maxs);
    }
    // One axis is enough, because adding a point moves all three together.
    bool empty() const { return mins.x > maxs.x; }
    xyz_t size() const { return maxs - mins; }
    xyz_t centre() const { return (mins + maxs) / 2; }
    extent_t grown(double by) const { return {mins - xyz_t{by, by, by}, maxs + xyz_t{by, by, by}}; }
    bool touches(const extent_t& b) const
    {
        // Boxes that share only a face, an edge or a corner count as touching.
        return mins.x <= b.maxs.x && mins.y <= b.maxs.y && mins.z <= b.maxs.z && maxs.x >= b.mins.x &&
               maxs.y >= b.mins.y && maxs.z >= b.mins.z;
    }
};

// A unit quaternion.
struct rotation_t {
    xyz_t v;
    double w = 1;

    // Counter-clockwise, seen from the tip of the axis.
    static rotation_t About(const xyz_t& axis, double degrees)
    {
        // A quaternion holds half the angle: 90 degrees gives 90 / 720 of a full turn, which is pi
        // / 4.
        const double half = degrees / 720 * FULL_TURN;
        return {axis.unit() * std::sin(half), std::cos(half)};
    }
    rotation_t inverse() const { return {-v, w}; }
    rotation_t operator*(const rotation_t& b) const { return {b.v * w + v * b.w + v.cross(b.v), w * b.w - v.dot(b.v)}; }
    xyz_t operator*(const xyz_t& p) const { return p + v.cross(v.cross(p) + p * w) * 2; }
};

// Rotates, then moves.
struct placement_t {
    xyz_t origin;
    rotation_t rotation;

    // Undoing "rotate, then move" means moving back first, so the negated origin has to be turned
    // by the inverse rotation too.
    placement_t inverse() const { return {rotation.inverse() * -origin, rotation.inverse()}; }
    placement_t operator*(const placement_t& b) const { return {*this * b.origin, rotation * b.rotation}; }
    xyz_t operator*(const xyz_t& p) const { return origin + rotation * p; }
};

} // namespace tools
