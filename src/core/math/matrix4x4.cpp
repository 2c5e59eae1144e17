/*
 * Builds, combines, inverts and converts 4x4 transforms. Functions that work on whole matrices
 * fill their result through Generate, while those that think in axes use Matrix4x4_FromVectors,
 * which also sets the bottom row to 0 0 0 1, or set_column, which leaves the bottom row alone.
 * Array conversions share one pair of templates that differ only in index order and row count.
 * Bone poses go through the quaternion functions, which agree on the sign of w. Several shortcuts
 * take the length of the first row as the scale of the whole matrix, and so need a uniform scale.
 */
#include "core/math/matrix4x4.h"

#include "core/console.h"
#include "core/math/angles.h"

#include <algorithm>
#include <cmath>

namespace {

// Calls element(row, column) for each cell and narrows the result to float. The output is a
// separate local, so element may read the very matrix that the caller then overwrites, as
// Matrix4x4_Accumulate does.
template <typename Element>
matrix4x4_t Generate(Element element)
{
    matrix4x4_t out;
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++)
            out.m[row][column] = static_cast<float>(element(row, column));
    }
    return out;
}

enum class order_t { row_major, column_major };

// Count / 4 is the number of rows stored, 4 or 3, and so the stride of a column. With 12 elements,
// row 1 and column 2 is at 6 by rows and at 2 * 3 + 1 = 7 by columns.
template <size_t Count>
constexpr size_t ArrayIndex(order_t order, size_t row, size_t column)
{
    return order == order_t::row_major ? row * 4 + column : column * (Count / 4) + row;
}

template <typename T, size_t Count>
std::array<T, Count> ToArray(const matrix4x4_t& in, order_t order)
{
    std::array<T, Count> out;
    for (size_t row = 0; row < Count / 4; row++) {
        for (size_t column = 0; column < 4; column++)
            out[ArrayIndex<Count>(order, row, column)] = in.m[row][column];
    }
    return out;
}

template <typename T, size_t Count>
matrix4x4_t FromArray(std::span<const T, Count> in, order_t order)
{
    return Generate([&](size_t row, size_t column) {
        // With 12 elements the fourth row is filled in from the identity, 0 0 0 1.
        return row < Count / 4 ? in[ArrayIndex<Count>(order, row, column)] : identity_matrix.m[row][column];
    });
}

// The signed determinant of the 3x3 matrix left after striking out one row and one column.
double Cofactor(const matrix4x4_t& in, int row, int column)
{
    const auto minor_row = [&](int index) {
        // Adding the comparison steps over the struck row: for row 1, indices 0, 1, 2 read rows 0,
        // 2, 3. The next line does the same for columns.
        const float* source = in.m[index + (index >= row)];
        return dvec3_t{source[0 + (0 >= column)], source[1 + (1 >= column)], source[2 + (2 >= column)]};
    };
    const double minor = Dot(minor_row(0), Cross(minor_row(1), minor_row(2)));
    return (row + column) % 2 ? -minor : minor;
}

// Needs a rotation with a uniform, nonzero scale. The normal is brought back to unit length and
// the distance grows with the scale, then shifts by the origin. For the plane z = 2, scale 3 and
// origin (0, 0, 5), the positive form gives 2 * 3 + 5 = 11; the standard form starts from -2 and
// gives -6 - 5 = -11.
vec4_t TransformPlane(const matrix4x4_t& in, const vec3_t& normal, float dist, float origin_sign)
{
    const float scale = Matrix4x4_ScaleFromMatrix(in);
    const vec3_t turned = Matrix4x4_Transform3x3(in, normal) / scale;
    return Vec4(turned, dist * scale + origin_sign * Dot(turned, in.column(3)));
}

constexpr float SHORT_QUAT_UNIT = 32767;

} // namespace

vec4_t Matrix4x4_Transform4(const matrix4x4_t& in, const vec4_t& v)
{
    // Uses the fourth row as well, and returns w without dividing by it.
    const auto row = [&](int i) { return Dot(Vec4(in.row3(i), in.m[i][3]), v); };
    return {row(0), row(1), row(2), row(3)};
}

box_t Matrix4x4_TransformBox(const matrix4x4_t& in, const box_t& box)
{
    // Starts as a point at the origin. Each axis then adds its smaller and larger product per
    // component, which gives the same box as transforming all eight corners.
    box_t out{in.column(3), in.column(3)};
    for (int axis = 0; axis < 3; axis++) {
        // A negative axis swaps the ends: column (-1, 0, 0) with x from 1 to 3 gives products -1
        // and -3, hence the Min and Max.
        const vec3_t a = in.column(axis) * box.mins[axis], b = in.column(axis) * box.maxs[axis];
        out.mins += Min(a, b);
        out.maxs += Max(a, b);
    }
    return out;
}

vec4_t Matrix4x4_TransformPositivePlane(const matrix4x4_t& in, const vec3_t& normal, float dist)
{
    return TransformPlane(in, normal, dist, 1);
}

vec4_t Matrix4x4_TransformStandardPlane(const matrix4x4_t& in, const vec3_t& normal, float dist)
{
    return TransformPlane(in, normal, dist, -1);
}

matrix4x4_t Matrix4x4_Concat(const matrix4x4_t& a, const matrix4x4_t& b)
{
    return Generate([&](int row, int column) {
        return a.m[row][0] * b.m[0][column] + a.m[row][1] * b.m[1][column] + a.m[row][2] * b.m[2][column] +
               a.m[row][3] * b.m[3][column];
    });
}

matrix4x4_t Matrix4x4_CreateTranslate(const vec3_t& offset)
{
    return Matrix4x4_FromVectors({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, offset);
}

// The columns are the images of the x, y and z axes by Rodrigues' formula. The axis need not have
// unit length, but must have a direction. 90 degrees about +z sends +x to +y, the same way as a
// positive yaw.
matrix4x4_t Matrix4x4_CreateRotate(double degrees, const vec3_t& axis)
{
    const auto [x, y, z] = Normalized(dvec3_t(axis));
    const double c = std::cos(degrees * DEG_TO_RAD), s = std::sin(degrees * DEG_TO_RAD), k = 1 - c;
    return Matrix4x4_FromVectors(vec3_t(dvec3_t{x * x * k + c, x * y * k + z * s, x * z * k - y * s}),
                                 vec3_t(dvec3_t{x * y * k - z * s, y * y * k + c, y * z * k + x * s}),
                                 vec3_t(dvec3_t{x * z * k + y * s, y * z * k - x * s, z * z * k + c}), {});
}

matrix4x4_t Matrix4x4_CreateScale3(const vec3_t& scale)
{
    return Matrix4x4_FromVectors({scale.x, 0, 0}, {0, scale.y, 0}, {0, 0, scale.z}, {});
}

matrix4x4_t Matrix4x4_CreateUniformScale(float scale)
{
    return Matrix4x4_CreateScale3(vec3_t::all(scale));
}

matrix4x4_t Matrix4x4_CreateFromOriginAnglesScale(const vec3_t& origin, const vec3_t& angles, float scale)
{
    // Without rotation the axes are known exactly, so no trigonometry is needed.
    if (IsZero(angles))
        return Matrix4x4_FromVectors({scale, 0, 0}, {0, scale, 0}, {0, 0, scale}, origin);
    const axes_flu_t axes = Math_AngleVectorsFLU(angles);
    return Matrix4x4_FromVectors(axes.forward * scale, axes.left * scale, axes.up * scale, origin);
}

// Keeps any scale along with the rotation, and drops the translation.
matrix4x4_t Matrix4x4_CopyRotationPart(const matrix4x4_t& in)
{
    return Matrix4x4_FromVectors(in.column(0), in.column(1), in.column(2), {});
}

matrix4x4_t Matrix4x4_CopyTranslationPart(const matrix4x4_t& in)
{
    return Matrix4x4_CreateTranslate(in.column(3));
}

matrix4x4_t Matrix4x4_TransposeCopy(const matrix4x4_t& in)
{
    return Generate([&](int row, int column) { return in.m[column][row]; });
}

// The inverse is the transposed matrix of cofactors divided by the determinant, which is expanded
// along the first row. For a uniform scale of 2 the determinant is 8 and a diagonal cofactor of
// the 3x3 part is 4, giving 0.5.
std::optional<matrix4x4_t> Matrix4x4_Invert_Full(const matrix4x4_t& in)
{
    double determinant = 0;
    for (int column = 0; column < 4; column++)
        determinant += in.m[0][column] * Cofactor(in, 0, column);
    // A NaN does not compare equal to 0, so it passes here and is caught by the check of the
    // elements.
    if (determinant == 0)
        return {};
    // Row and column are swapped in the call, which does the transposing.
    const matrix4x4_t out = Generate([&](int row, int column) { return Cofactor(in, column, row) / determinant; });
    // NaN or an infinity in the input, or a determinant so small that the inverse overflows.
    const auto elements = Matrix4x4_ToArrayRowMajor16(out);
    const bool finite = std::all_of(elements.begin(), elements.end(), [](float e) { return std::isfinite(e); });
    return finite ? std::optional(out) : std::nullopt;
}

matrix4x4_t Matrix4x4_Invert_Simple(const matrix4x4_t& in)
{
    // The inverse of a rotation is its transpose, so rows become columns. They already carry the
    // scale once, hence the squared length: at scale 2 a row of length 2 times 1/4 has length 0.5.
    // The first row must not be zero.
    const float k = 1 / LengthSquared(in.row3(0));
    matrix4x4_t out = Matrix4x4_FromVectors(in.row3(0) * k, in.row3(1) * k, in.row3(2) * k, {});
    // The new origin is the old one taken through the inverted 3x3 part and negated, so that part
    // must be in place first.
    out.set_column(3, -Matrix4x4_Transform3x3(out, in.column(3)));
    return out;
}

matrix4x4_t Matrix4x4_Normalize(const matrix4x4_t& in)
{
    matrix4x4_t out = in;
    // One factor for the three axes, taken from the first row, so unequal scales stay unequal. The
    // origin is kept.
    Matrix4x4_Scale(out, 1 / Matrix4x4_ScaleFromMatrix(in), 1);
    return out;
}

matrix4x4_t Matrix4x4_Normalize3(const matrix4x4_t& in)
{
    matrix4x4_t out = in;
    // Each axis is divided by its own length, which takes out unequal scales too, but does not
    // make skewed axes perpendicular.
    for (int axis = 0; axis < 3; axis++)
        out.set_column(axis, Normalized(in.column(axis)));
    return out;
}

// Blends element by element, so the result of two rotations is in general not a rotation: halfway
// between yaw 0 and yaw 90 the forward axis is (0.5, 0.5, 0), of length 0.707.
// Matrix4x4_Normalize3 restores the lengths.
matrix4x4_t Matrix4x4_LerpMatrices(const matrix4x4_t& a, const matrix4x4_t& b, float fraction)
{
    return Generate([&](int row, int column) { return Lerp(a.m[row][column], b.m[row][column], fraction); });
}

matrix4x4_t Matrix4x4_BlendMatrices(const matrix4x4_t& a, const matrix4x4_t& b, float fraction)
{
    // Two weighted terms give exactly a at fraction 0 and exactly b at 1, for finite elements.
    return Generate(
        [&](int row, int column) { return a.m[row][column] * (1 - fraction) + b.m[row][column] * fraction; });
}

void Matrix4x4_SetOrigin(matrix4x4_t& matrix, const vec3_t& origin)
{
    matrix.set_column(3, origin);
}

// Moves along the outer axes, whereas Matrix4x4_ConcatTranslate moves along the matrix's own.
void Matrix4x4_AdjustOrigin(matrix4x4_t& matrix, const vec3_t& offset)
{
    matrix.set_column(3, matrix.column(3) + offset);
}

void Matrix4x4_Scale(matrix4x4_t& matrix, float rotation_scale, float origin_scale)
{
    for (int column = 0; column < 4; column++)
        matrix.set_column(column, matrix.column(column) * (column < 3 ? rotation_scale : origin_scale));
}

// The origin keeps its signs.
void Matrix4x4_Abs(matrix4x4_t& matrix)
{
    for (int axis = 0; axis < 3; axis++)
        matrix.set_column(axis, Abs(matrix.column(axis)));
}

// The bottom row is summed too. Starting from an all-zero matrix, the corner element ends as the
// sum of the weights, so weights of 0.25 and 0.75 leave it at 1 for ordinary transforms.
void Matrix4x4_Accumulate(matrix4x4_t& matrix, const matrix4x4_t& term, float weight)
{
    matrix = Generate([&](int row, int column) { return matrix.m[row][column] + term.m[row][column] * weight; });
}

void Matrix4x4_ConcatTranslate(matrix4x4_t& matrix, const vec3_t& offset)
{
    // The offset is turned and scaled by the matrix: at scale 2, an offset of (1, 0, 0) moves the
    // origin 2 units along forward.
    matrix = matrix * Matrix4x4_CreateTranslate(offset);
}

void Matrix4x4_ConcatRotate(matrix4x4_t& matrix, double degrees, const vec3_t& axis)
{
    matrix = matrix * Matrix4x4_CreateRotate(degrees, axis);
}

void Matrix4x4_ConcatUniformScale(matrix4x4_t& matrix, float scale)
{
    matrix = matrix * Matrix4x4_CreateUniformScale(scale);
}

void Matrix4x4_ConcatScale3(matrix4x4_t& matrix, const vec3_t& scale)
{
    matrix = matrix * Matrix4x4_CreateScale3(scale);
}

// The normal must have unit length. A mirror also reverses the handedness of the axes.
void Matrix4x4_Reflect(matrix4x4_t& matrix, const vec3_t& normal, double dist, double axis_scale)
{
    const dvec3_t n(normal);
    for (int column = 0; column < 4; column++) {
        const dvec3_t v(matrix.column(column));
        // The bottom row holds 0 for the axes and 1 for the origin, so only the origin feels the
        // plane's distance. Mirroring in z = 5 takes an origin at z = 8 to 8 - 2 * (8 - 5) = 2,
        // and the up axis from 1 to 1 - 2 = -1.
        matrix.set_column(column, vec3_t(v + n * (axis_scale * (Dot(n, v) - dist * matrix.m[3][column]))));
    }
}

// clang-format off
using enum order_t;
std::array<float, 16> Matrix4x4_ToArrayColumnMajor16(const matrix4x4_t& in) { return ToArray<float, 16>(in, column_major); }
std::array<float, 16> Matrix4x4_ToArrayRowMajor16(const matrix4x4_t& in) { return ToArray<float, 16>(in, row_major); }
std::array<double, 16> Matrix4x4_ToArrayColumnMajor16Double(const matrix4x4_t& in) { return ToArray<double, 16>(in, column_major); }
std::array<double, 16> Matrix4x4_ToArrayRowMajor16Double(const matrix4x4_t& in) { return ToArray<double, 16>(in, row_major); }
// By columns the origin is in elements 9 to 11; by rows it is in 3, 7 and 11.
std::array<float, 12> Matrix4x4_ToArrayColumnMajor12(const matrix4x4_t& in) { return ToArray<float, 12>(in, column_major); }
std::array<float, 12> Matrix4x4_ToArrayRowMajor12(const matrix4x4_t& in) { return ToArray<float, 12>(in, row_major); }
matrix4x4_t Matrix4x4_FromArrayColumnMajor16(std::span<const float, 16> in) { return FromArray(in, column_major); }
matrix4x4_t Matrix4x4_FromArrayRowMajor16(std::span<const float, 16> in) { return FromArray(in, row_major); }
matrix4x4_t Matrix4x4_FromArrayColumnMajor16Double(std::span<const double, 16> in) { return FromArray(in, column_major); }
matrix4x4_t Matrix4x4_FromArrayRowMajor16Double(std::span<const double, 16> in) { return FromArray(in, row_major); }
matrix4x4_t Matrix4x4_FromArrayColumnMajor12(std::span<const float, 12> in) { return FromArray(in, column_major); }
matrix4x4_t Matrix4x4_FromArrayRowMajor12(std::span<const float, 12> in) { return FromArray(in, row_major); }
// clang-format on

matrix4x4_t Matrix4x4_FromOriginQuatFull(const vec3_t& origin, const vec4_t& quat)
{
    // The quaternion must have unit length, as nothing here normalises it. For a quarter turn
    // about z, with z = w = 0.7071, the first column comes out as (0, 1, 0).
    const auto [x, y, z, w] = quat;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), origin.x},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), origin.y},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), origin.z},
             {0, 0, 0, 1}}};
}

matrix4x4_t Matrix4x4_FromOriginQuat(const vec3_t& origin, const vec3_t& compact_quat)
{
    // Rounding can make the stored part slightly longer than 1, and w is then 0 instead of the
    // root of a negative number.
    const float w_squared = 1 - LengthSquared(compact_quat);
    return Matrix4x4_FromOriginQuatFull(origin, Vec4(compact_quat, w_squared > 0 ? -std::sqrt(w_squared) : 0));
}

// Expects unit, right-handed axes, so take out any scale first.
origin_quat_t Matrix4x4_ToOriginQuat(const matrix4x4_t& in)
{
    const auto& m = in.m;
    vec4_t quat;
    if (const float trace = m[0][0] + m[1][1] + m[2][2]; trace > 0) {
        // For a rotation the trace is 4 * w * w - 1, so this root is 2 * w. The identity has trace
        // 3, root 2 and w = 1.
        const float root = std::sqrt(trace + 1);
        quat = Vec4(vec3_t{m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]} * (0.5f / root), root / 2);
    } else {
        // Solve for the largest component first, which keeps the division well away from zero.
        const int i = m[0][0] > m[1][1] && m[0][0] > m[2][2] ? 0 : m[1][1] > m[2][2] ? 1 : 2;
        // The cyclic order keeps the signs in the w line right for whichever axis was chosen.
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // A half turn about z has the diagonal -1, -1, 1, so i is 2, the root is 2 and the z
        // component is 1.
        const float root = std::sqrt(1 + m[i][i] - m[j][j] - m[k][k]), scale = 0.5f / root;
        quat[i] = root / 2;
        quat[j] = (m[j][i] + m[i][j]) * scale;
        quat[k] = (m[k][i] + m[i][k]) * scale;
        quat.w = (m[k][j] - m[j][k]) * scale;
    }
    return {in.column(3), quat};
}

matrix4x4_t Matrix4x4_FromShortPose(const short_pose_t& pose, float origin_scale)
{
    const auto vector_at = [&](int i) { return vec3_t(basic_vec3_t<int16_t>{pose[i], pose[i + 1], pose[i + 2]}); };
    return Matrix4x4_FromOriginQuat(vector_at(0) * origin_scale, vector_at(3) * (1 / SHORT_QUAT_UNIT));
}

// To read the pose back with Matrix4x4_FromShortPose, origin_scale must be the reciprocal of
// origin_factor.
short_pose_t Matrix4x4_ToShortPose(const matrix4x4_t& in, float origin_factor)
{
    const auto [origin, quat] = Matrix4x4_ToOriginQuat(in);
    const float length = std::sqrt(Dot(quat, quat));
    // Normalises, and picks the sign that makes w not positive, because w is not stored and the
    // reader takes the negative root. Negating all four components leaves the rotation unchanged:
    // z = w = 0.7071 is stored as z of about -23170. A zero quaternion stores zeros.
    const float factor = length == 0 ? 0 : (quat.w < 0 ? SHORT_QUAT_UNIT : -SHORT_QUAT_UNIT) / length;

    short_pose_t pose;
    for (int axis = 0; axis < 3; axis++) {
        pose[axis] = SaturateToInt<int16_t>(origin[axis] * origin_factor);
        pose[3 + axis] = SaturateToInt<int16_t>(quat[axis] * factor);
    }
    return pose;
}

void Matrix4x4_PrintToConsole(const matrix4x4_t& in)
{
    for (const auto& row : in.m)
        Con_Printf("%f %f %f %f\n", row[0], row[1], row[2], row[3]);
}

transform3x4_t Math_ConcatTransforms3x4(const transform3x4_t& a, const transform3x4_t& b)
{
    transform3x4_t out;
    for (int row = 0; row < 12; row += 4) {
        for (int column = 0; column < 4; column++)
            out[row + column] = a[row] * b[column] + a[row + 1] * b[4 + column] + a[row + 2] * b[8 + column];
        // The unstored fourth row of b is 0 0 0 1, so a's translation enters only the last column.
        out[row + 3] += a[row + 3];
    }
    return out;
}

matrix3x3_t Math_Multiply3x3(const matrix3x3_t& a, const matrix3x3_t& b)
{
    matrix3x3_t out;
    // Here row is the offset of the row's first element: 0, 3 or 6.
    for (int row = 0; row < 9; row += 3) {
        for (int column = 0; column < 3; column++)
            out[row + column] = a[row] * b[column] + a[row + 1] * b[3 + column] + a[row + 2] * b[6 + column];
    }
    return out;
}
