#include "lighting/shadows/cube_sides.h"

#include "render/refresh.h"

#include <algorithm>

namespace {

constexpr float FRUSTUM_MARGIN = 1.0f / 32;

constexpr int SideBit(int axis, bool negative)
{
    return 1 << (2 * axis + negative);
}

// One of the six planes u + v = 0 and u - v = 0, each of which has two sides of the cube on either hand.
struct diagonal_t {
    int u, v;
    float v_sign;

    float across(const vec3_t& point) const { return point[u] + v_sign * point[v]; }
    float along(const vec3_t& point) const { return point[u] - v_sign * point[v]; }
    int sides(bool negative) const { return SideBit(u, negative) | SideBit(v, negative != (v_sign < 0)); }

    // The sides on the other hand, for something that is clear of the plane and of the borders that reach over it.
    int sides_out_of_reach(float across, float along, float bias, float margin = 0) const
    {
        return std::abs(across) > margin + bias * std::abs(along) ? sides(across >= 0) : 0;
    }
    int sides_out_of_reach(const vec3_t& point, float bias, float margin = 0) const
    {
        return sides_out_of_reach(across(point), along(point), bias, margin);
    }
};

constexpr diagonal_t diagonals[] = {{0, 1, 1}, {0, 1, -1}, {1, 2, 1}, {1, 2, -1}, {2, 0, 1}, {2, 0, -1}};

// The side, if any, whose axis is nearly enough opposed to `normal` that all it sees lies behind the plane.
int SidesFacingAway(const vec3_t& normal, float threshold)
{
    int sides = 0;
    for (int axis = 0; axis < 3; axis++) {
        if (normal[axis] * normal[axis] > threshold)
            sides |= SideBit(axis, normal[axis] >= 0);
    }
    return sides;
}

// For a light outside the view.
int SidesLookingOutwards(const rtlight_t& light, int size, int border)
{
    // A side with no room inside its two borders is taken to see all round, not, by a width below zero, less.
    const float scale = static_cast<float>(std::max(size - 2 * border, 0)) / size;
    const float cosine_squared = 2 / (scale * scale + 2);
    int sides = 0;
    for (int i = 0; i <= FRUSTUM_NEAR_PLANE; i++) {
        const plane_t& plane = r_refresh.view.frustum[i];
        const float distance = plane.distance_to(light.origin);
        const vec3_t normal = Matrix4x4_Transform3x3(light.worldtolight, plane.normal);
        if (distance <= -FRUSTUM_MARGIN)
            sides |= SidesFacingAway(normal, cosine_squared * LengthSquared(normal));
        else if (i == FRUSTUM_NEAR_PLANE && distance >= r_refresh.far_clip - r_refresh.near_clip + FRUSTUM_MARGIN)
            sides |= SidesFacingAway(-normal, cosine_squared * Length(normal));
    }
    return sides;
}

// Those beyond a diagonal plane that no edge of the view heads for.
int SidesOutsideViewCone(const rtlight_t& light, float bias)
{
    const render_view_t& view = r_refresh.view;
    const vec3_t eye = Matrix4x4_Transform(light.worldtolight, view.origin);
    std::array<vec3_t, 4> edges;
    for (size_t i = 0; i < edges.size(); i++)
        edges[i] = Matrix4x4_Transform(light.worldtolight, view.frustum_corners[i]) - eye;

    int sides = 0;
    for (const diagonal_t& diagonal : diagonals) {
        int beyond = diagonal.sides_out_of_reach(eye, bias);
        for (const vec3_t& edge : edges) {
            if (const float heading = diagonal.across(edge); heading != 0)
                beyond &= ~diagonal.sides(heading < 0);
        }
        sides |= beyond;
    }
    return sides;
}

} // namespace

float R_Shadow_BorderBias(int size, int border)
{
    return static_cast<float>(border) / std::max(size - border, 1);
}

int R_Shadow_TriangleSideMask(const triangle_t& triangle, float bias)
{
    int mask = ALL_CUBE_SIDES;
    for (const diagonal_t& diagonal : diagonals) {
        mask &= ~(diagonal.sides_out_of_reach(triangle[0], bias) & diagonal.sides_out_of_reach(triangle[1], bias) &
                  diagonal.sides_out_of_reach(triangle[2], bias));
    }
    return mask;
}

int R_Shadow_SphereSideMask(const vec3_t& center, float margin, float bias)
{
    int mask = ALL_CUBE_SIDES;
    for (const diagonal_t& diagonal : diagonals)
        mask &= ~diagonal.sides_out_of_reach(center, bias, margin);
    return mask;
}

int R_Shadow_BoxSideMask(const box_t& box, const matrix4x4_t& worldtolight, const matrix4x4_t& abs_worldtolight,
                         float bias)
{
    const vec3_t center = Matrix4x4_Transform(worldtolight, box.center());
    const vec3_t half = Matrix4x4_Transform3x3(abs_worldtolight, box.size() * 0.5f);
    int mask = ALL_CUBE_SIDES;
    for (const diagonal_t& diagonal : diagonals) {
        const float across = diagonal.across(center), along = diagonal.along(center);
        const float reach = half[diagonal.u] + half[diagonal.v];
        mask &= ~(diagonal.sides_out_of_reach(across + reach, along + reach, bias) &
                  diagonal.sides_out_of_reach(across - reach, along - reach, bias));
    }
    return mask;
}

int R_Shadow_FrustumSideMask(const rtlight_t& light, int size, int border)
{
    int mask = ALL_CUBE_SIDES & ~SidesLookingOutwards(light, size, border);
    if (r_refresh.view.use_perspective)
        mask &= ~SidesOutsideViewCone(light, R_Shadow_BorderBias(size, border));
    return mask;
}
