/*
 * Converts between Euler angles in degrees and axis vectors, completes a basis around a given
 * forward vector, and turns points about an axis. The angle conversions compute in double and
 * narrow to float at the end. Math_AngleVectors and Math_AnglesFromVectors are inverses up to
 * rounding and equivalent angles, so their sign conventions must change together.
 */
#include "core/math/angles.h"

#include <cmath>

namespace {

struct sin_cos_t {
    double sin, cos;
};

sin_cos_t SinCos(float degrees)
{
    // Skips the library calls, and gives a sine of +0 for -0 too.
    if (degrees == 0)
        return {0, 1};
    return {std::sin(degrees * DEG_TO_RAD), std::cos(degrees * DEG_TO_RAD)};
}

template <typename Axes, typename Vector>
Axes BasisFromForward(const Vector& forward)
{
    // Removes the component along forward, which is correct only when forward has unit length.
    const auto perpendicular_part = [&](const Vector& v) { return v - forward * Dot(v, forward); };

    Vector right = perpendicular_part({forward.z, -forward.x, forward.y});
    // Along (1, 1, -1) that guess is parallel to forward.
    if (LengthSquared(right) < 1e-6f * LengthSquared(forward))
        right = perpendicular_part({1, 0, 0});
    right = Normalized(right);
    // For forward (1, 0, 0) right is (0, -1, 0), and this cross product gives up as (0, 0, 1).
    return {forward, right, Cross(right, forward)};
}

} // namespace

axes_t Math_AngleVectors(const vec3_t& angles)
{
    const auto [sp, cp] = SinCos(angles[PITCH]);
    const auto [sy, cy] = SinCos(angles[YAW]);
    const auto [sr, cr] = SinCos(angles[ROLL]);
    // Equal to rolling about x first, then pitching about y, then yawing about z. A yaw of 90
    // gives forward +y and right +x.
    return {
        vec3_t(dvec3_t{cp * cy, cp * sy, -sp}),
        vec3_t(dvec3_t{-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, 0 - sr * cp}),
        vec3_t(dvec3_t{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}),
    };
}

axes_flu_t Math_AngleVectorsFLU(const vec3_t& angles)
{
    const axes_t axes = Math_AngleVectors(angles);
    // Subtracting from zero, unlike negating, does not turn a 0 into -0.
    return {axes.forward, vec3_t{} - axes.right, axes.up};
}

vec3_t Math_AnglesFromVectors(const vec3_t& forward, const std::optional<vec3_t>& up, bool flip_pitch)
{
    double pitch = 0, yaw = 0, roll = 0;
    // Looking straight up or down, yaw and roll turn about the same line. The whole turn goes into
    // yaw, read from up, and roll stays 0. A zero vector also lands here, with a pitch of 90.
    if (forward.x == 0 && forward.y == 0) {
        const double down = forward.z > 0 ? -1 : 1;
        pitch = down * PI / 2;
        if (up)
            yaw = std::atan2(down * up->y, down * up->x);
    } else {
        const dvec3_t direction(forward);
        yaw = std::atan2(direction.y, direction.x);
        pitch = 0 - std::atan2(direction.z, std::sqrt(direction.x * direction.x + direction.y * direction.y));
        if (up) {
            // The left and up axes at this yaw and pitch without roll. Roll is the angle of up
            // measured between them, so up needs neither unit length nor an exact right angle to
            // forward.
            const dvec3_t level_left{-std::sin(yaw), std::cos(yaw), 0};
            const dvec3_t level_up{std::sin(pitch) * std::cos(yaw), std::sin(pitch) * std::sin(yaw), std::cos(pitch)};
            roll = 0 - std::atan2(Dot(dvec3_t(*up), level_left), Dot(dvec3_t(*up), level_up));
        }
    }

    // The flip comes before the wrap below: a pitch of 30 becomes -30 and then 330.
    vec3_t angles(dvec3_t{flip_pitch ? 0 - pitch : pitch, yaw, roll} * RAD_TO_DEG);
    for (int axis = 0; axis < 3; axis++) {
        // An angle a little below 0 would round to 360 itself.
        if (angles[axis] < 0)
            angles[axis] = angles[axis] + 360 < 360 ? angles[axis] + 360 : 0;
    }
    return angles;
}

axes_t Math_VectorBasisFromForward(const vec3_t& forward)
{
    return BasisFromForward<axes_t>(forward);
}

axes_f64_t Math_VectorBasisFromForwardF64(const dvec3_t& forward)
{
    return BasisFromForward<axes_f64_t>(forward);
}

vec3_t Math_RotatePointAboutAxis(const vec3_t& axis, const vec3_t& point, float degrees)
{
    const auto [sin, cos] = SinCos(degrees);
    // Only the part of the point across the axis turns; the part along it is kept. About +z by 90
    // degrees, (1, 0, 0) goes to (0, 1, 0), within rounding.
    const vec3_t along = axis * Dot(axis, point);
    return along + (point - along) * static_cast<float>(cos) + Cross(axis, point) * static_cast<float>(sin);
}
