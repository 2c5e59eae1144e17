// The engine's one transform type. Points are column vectors: columns 0 to 2 are the forward, left and up axes,
// column 3 is the origin, and a * b applies b first.
#pragma once

#include "core/math/vector.h"

#include <array>
#include <optional>
#include <span>

struct matrix4x4_t {
    float m[4][4]; // [row][column]

    constexpr vec3_t column(int index) const { return {m[0][index], m[1][index], m[2][index]}; }
    constexpr vec3_t row3(int index) const { return {m[index][0], m[index][1], m[index][2]}; }
    constexpr void set_column(int index, const vec3_t& v)
    {
        m[0][index] = v.x;
        m[1][index] = v.y;
        m[2][index] = v.z;
    }

    friend constexpr bool operator==(const matrix4x4_t&, const matrix4x4_t&) = default;
};

inline constexpr matrix4x4_t identity_matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct matrix_vectors_t {
    vec3_t forward, left, up, origin;
};

constexpr matrix4x4_t Matrix4x4_FromVectors(const vec3_t& forward, const vec3_t& left, const vec3_t& up,
                                            const vec3_t& origin)
{
    return {{{forward.x, left.x, up.x, origin.x},
             {forward.y, left.y, up.y, origin.y},
             {forward.z, left.z, up.z, origin.z},
             {0, 0, 0, 1}}};
}

constexpr matrix_vectors_t Matrix4x4_ToVectors(const matrix4x4_t& in)
{
    return {in.column(0), in.column(1), in.column(2), in.column(3)};
}

constexpr vec3_t Matrix4x4_OriginFromMatrix(const matrix4x4_t& in)
{
    return in.column(3);
}

inline float Matrix4x4_ScaleFromMatrix(const matrix4x4_t& in)
{
    return Length(in.row3(0));
}

constexpr vec3_t Matrix4x4_Transform3x3(const matrix4x4_t& in, const vec3_t& direction)
{
    return {Dot(in.row3(0), direction), Dot(in.row3(1), direction), Dot(in.row3(2), direction)};
}

constexpr vec3_t Matrix4x4_Transform(const matrix4x4_t& in, const vec3_t& point)
{
    return Matrix4x4_Transform3x3(in, point) + in.column(3);
}

vec4_t Matrix4x4_Transform4(const matrix4x4_t& in, const vec4_t& v);

// The smallest axis-aligned box around the transformed one.
box_t Matrix4x4_TransformBox(const matrix4x4_t& in, const box_t& box);

// Planes as Dot(normal, p) = dist, and as Dot(normal, p) + dist = 0. The result holds the distance in w.
vec4_t Matrix4x4_TransformPositivePlane(const matrix4x4_t& in, const vec3_t& normal, float dist);
vec4_t Matrix4x4_TransformStandardPlane(const matrix4x4_t& in, const vec3_t& normal, float dist);

matrix4x4_t Matrix4x4_Concat(const matrix4x4_t& a, const matrix4x4_t& b);
inline matrix4x4_t operator*(const matrix4x4_t& a, const matrix4x4_t& b)
{
    return Matrix4x4_Concat(a, b);
}

matrix4x4_t Matrix4x4_CreateTranslate(const vec3_t& offset);
matrix4x4_t Matrix4x4_CreateRotate(double degrees, const vec3_t& axis);
matrix4x4_t Matrix4x4_CreateUniformScale(float scale);
matrix4x4_t Matrix4x4_CreateScale3(const vec3_t& scale);
matrix4x4_t Matrix4x4_CreateFromOriginAnglesScale(const vec3_t& origin, const vec3_t& angles, float scale = 1);

matrix4x4_t Matrix4x4_CopyRotationPart(const matrix4x4_t& in);
matrix4x4_t Matrix4x4_CopyTranslationPart(const matrix4x4_t& in);
matrix4x4_t Matrix4x4_TransposeCopy(const matrix4x4_t& in);

// Nothing for a singular matrix, nor for one whose inverse is not finite.
std::optional<matrix4x4_t> Matrix4x4_Invert_Full(const matrix4x4_t& in);
// For a rotation with a uniform scale and a translation.
matrix4x4_t Matrix4x4_Invert_Simple(const matrix4x4_t& in);

// Takes out a uniform scale; brings each axis to unit length.
matrix4x4_t Matrix4x4_Normalize(const matrix4x4_t& in);
matrix4x4_t Matrix4x4_Normalize3(const matrix4x4_t& in);

matrix4x4_t Matrix4x4_LerpMatrices(const matrix4x4_t& a, const matrix4x4_t& b, float fraction);
matrix4x4_t Matrix4x4_BlendMatrices(const matrix4x4_t& a, const matrix4x4_t& b, float fraction);

// These change `matrix` in place. The Concat forms multiply from the right.
void Matrix4x4_SetOrigin(matrix4x4_t& matrix, const vec3_t& origin);
void Matrix4x4_AdjustOrigin(matrix4x4_t& matrix, const vec3_t& offset);
void Matrix4x4_Scale(matrix4x4_t& matrix, float rotation_scale, float origin_scale);
void Matrix4x4_Abs(matrix4x4_t& matrix);
void Matrix4x4_Accumulate(matrix4x4_t& matrix, const matrix4x4_t& term, float weight);
void Matrix4x4_ConcatTranslate(matrix4x4_t& matrix, const vec3_t& offset);
void Matrix4x4_ConcatRotate(matrix4x4_t& matrix, double degrees, const vec3_t& axis);
void Matrix4x4_ConcatUniformScale(matrix4x4_t& matrix, float scale);
void Matrix4x4_ConcatScale3(matrix4x4_t& matrix, const vec3_t& scale);
// An axis scale of -2 mirrors in the plane, -1 projects onto it.
void Matrix4x4_Reflect(matrix4x4_t& matrix, const vec3_t& normal, double dist, double axis_scale);

// Column by column is the order that OpenGL takes. The 12-element forms leave out the fourth row.
std::array<float, 16> Matrix4x4_ToArrayColumnMajor16(const matrix4x4_t& in);
std::array<float, 16> Matrix4x4_ToArrayRowMajor16(const matrix4x4_t& in);
std::array<double, 16> Matrix4x4_ToArrayColumnMajor16Double(const matrix4x4_t& in);
std::array<double, 16> Matrix4x4_ToArrayRowMajor16Double(const matrix4x4_t& in);
std::array<float, 12> Matrix4x4_ToArrayColumnMajor12(const matrix4x4_t& in);
std::array<float, 12> Matrix4x4_ToArrayRowMajor12(const matrix4x4_t& in);
matrix4x4_t Matrix4x4_FromArrayColumnMajor16(std::span<const float, 16> in);
matrix4x4_t Matrix4x4_FromArrayRowMajor16(std::span<const float, 16> in);
matrix4x4_t Matrix4x4_FromArrayColumnMajor16Double(std::span<const double, 16> in);
matrix4x4_t Matrix4x4_FromArrayRowMajor16Double(std::span<const double, 16> in);
matrix4x4_t Matrix4x4_FromArrayColumnMajor12(std::span<const float, 12> in);
matrix4x4_t Matrix4x4_FromArrayRowMajor12(std::span<const float, 12> in);

struct origin_quat_t {
    vec3_t origin;
    vec4_t quat;
};

// A compact quaternion stores x, y and z; its w is the root that is not positive.
matrix4x4_t Matrix4x4_FromOriginQuatFull(const vec3_t& origin, const vec4_t& quat);
matrix4x4_t Matrix4x4_FromOriginQuat(const vec3_t& origin, const vec3_t& compact_quat);
origin_quat_t Matrix4x4_ToOriginQuat(const matrix4x4_t& in);

// A bone's pose: the origin in units of the model's pose scale, then a compact quaternion in units of 1/32767.
using short_pose_t = std::array<int16_t, 6>;

matrix4x4_t Matrix4x4_FromShortPose(const short_pose_t& pose, float origin_scale);
short_pose_t Matrix4x4_ToShortPose(const matrix4x4_t& in, float origin_factor);

void Matrix4x4_PrintToConsole(const matrix4x4_t& in);

// The first three rows of a matrix4x4_t, and its rotation part, row by row.
using transform3x4_t = std::array<float, 12>;
using matrix3x3_t = std::array<float, 9>;

transform3x4_t Math_ConcatTransforms3x4(const transform3x4_t& a, const transform3x4_t& b);
matrix3x3_t Math_Multiply3x3(const matrix3x3_t& a, const matrix3x3_t& b);
