/*
 * Checks the number, angle, plane, matrix and noise helpers, either against results worked out by
 * hand or against a second way of reaching the same answer, such as a round trip or a test of each
 * corner. Angles are in degrees, and vectors are compared by distance, so small rounding errors
 * pass. The tests stand alone except for the random generator's state and the noise tables, which
 * are filled once in a process; the last test therefore runs in a child process.
 */
#include "core/math/angles.h"
#include "core/math/matrix4x4.h"
#include "core/math/noise.h"
#include "core/math/numbers.h"
#include "core/math/plane.h"
#include "core/math/random.h"

#include <cmath>
#include <gtest/gtest.h>

// The components are variadic because their commas would otherwise split them into separate macro
// arguments. A NaN in the actual vector fails the check, since no comparison with NaN is true.
#define EXPECT_VECTOR(actual, ...) EXPECT_LT(Distance(actual, vec3_t{__VA_ARGS__}), 1e-3f)

TEST(Numeric, FloatsSaturateAndNanIsZero)
{
    EXPECT_EQ(SaturateToInt(-1.9f), -1);
    // This float is 2^31, one more than INT32_MAX, which a float cannot hold exactly.
    EXPECT_EQ(SaturateToInt(2147483648.0f), INT32_MAX);
    EXPECT_EQ(SaturateToInt(-1e30), INT32_MIN);
    EXPECT_EQ(SaturateToInt(NAN), 0);
    EXPECT_EQ(SaturateToInt<uint8_t>(-3.0f), 0);
    // The next power of two would be 2^32, which does not fit in 32 bits, so the result is 0.
    EXPECT_EQ(Math_CeilPowerOf2(0x80000001), 0u);
}

TEST(Angles, ToVectorsAndBack)
{
    const axes_t axes = Math_AngleVectors({0, 90, 0});
    // The second angle turns about z: 90 degrees take forward from +x to +y, and right from -y to
    // +x.
    EXPECT_VECTOR(axes.forward, 0, 1, 0);
    EXPECT_VECTOR(axes.right, 1, 0, 0);
    EXPECT_VECTOR(Math_AnglesFromVectors({0, 0, 1}), 270, 0, 0);

    const axes_t tilted = Math_AngleVectors({30, 200, 310});
    // The up vector is needed to get the third angle back: a roll of 310 leaves forward as it was.
    EXPECT_VECTOR(Math_AnglesFromVectors(tilted.forward, tilted.up), 30, 200, 310);
    EXPECT_VECTOR(Math_RotatePointAboutAxis({0, 0, 1}, {1, 0, 5}, 90), 0, 1, 5);
}

// Angles from directions lie in [0, 360): an angle a hair below 0 comes out as 0, not as 360.
TEST(Angles, FromVectorsLieWithinOneTurn)
{
    const struct {
        vec3_t forward, angles;
    } cases[] = {
        {{0, 0, -1}, {90, 0, 0}},
        {{0, -1, 0}, {0, 270, 0}},
        {{1, -1e-30f, 0}, {0, 0, 0}},
        {{1, 0, 1e-30f}, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_VECTOR(Math_AnglesFromVectors(c.forward), c.angles.x, c.angles.y, c.angles.z);
}

TEST(Angles, ModLiesWithinOneTurn)
{
    const struct {
        float degrees, turned;
    } cases[] = {{-90, 270}, {720, 0}, {725.5f, 5.5f}, {-1e-6f, 0}, {-360.00001f, 0}, {359.5f, 359.5f}};
    // A float near 360 has steps of about 0.00003, so -1e-6 plus 360 would round to 360 itself,
    // outside the range; 0 is expected instead.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Math_AngleMod(c.degrees), c.turned) << c.degrees;
}

TEST(Angles, EveryDirectionHasABasis)
{
    for (const vec3_t direction : {vec3_t{1, 0, 0}, {0, 0, -1}, {1, 1, -1}, {-1, -1, 1}, {3, -4, 5}}) {
        const axes_t axes = Math_VectorBasisFromForward(Normalized(direction));
        // For unit vectors this product is 1 just when they are perpendicular and in the right
        // order; a mirrored basis would give -1.
        EXPECT_NEAR(Dot(Cross(axes.right, axes.forward), axes.up), 1, 1e-4);
    }
}

TEST(Plane, BoxSideAgreesWithItsCorners)
{
    // The box's lowest face lies in the plane z = 10, and a distance equal to the plane's counts
    // as in front, so the back flag stays clear.
    EXPECT_EQ(Math_BoxOnPlaneSide({{0, 0, 10}, {1, 1, 20}}, Math_MakePlane({0, 0, 1}, 10)), SIDE_FRONT);
    for (int i = 0; i < 200; i++) {
        const plane_t plane = Math_MakePlane(Normalized(Random_InUnitSphere()), Random_Float(-1, 1));
        const box_t box = box_t::around(Random_InUnitSphere(), 0.3f);
        // Collects the flag of each corner's side, so a box that the plane cuts ends with both
        // flags set.
        int sides = 0;
        for (unsigned corner = 0; corner < 8; corner++)
            sides |= Dot(plane.normal, box.corner(corner)) >= plane.dist ? SIDE_FRONT : SIDE_BACK;
        EXPECT_EQ(Math_BoxOnPlaneSide(box, plane), sides);
    }
}

TEST(Matrix, ComposesRightToLeftAndInverts)
{
    const matrix4x4_t turned = Matrix4x4_CreateTranslate({1, 0, 0}) * Matrix4x4_CreateRotate(90, {0, 0, 5});
    // The rotation comes first: (1, 0, 0) turns to (0, 1, 0), and the move then gives (1, 1, 0).
    // In the other order the result would be (0, 2, 0). The axis need not have length 1.
    EXPECT_VECTOR(Matrix4x4_Transform(turned, {1, 0, 0}), 1, 1, 0);
    // In column-major order element 12 begins the fourth column, which holds the translation.
    EXPECT_EQ(Matrix4x4_ToArrayColumnMajor16(turned)[12], 1);
    EXPECT_EQ(Matrix4x4_FromArrayColumnMajor12(Matrix4x4_ToArrayColumnMajor12(turned)), turned);

    const matrix4x4_t placed = Matrix4x4_CreateFromOriginAnglesScale({5, 6, 7}, {10, 20, 30}, 2);
    const vec3_t moved = Matrix4x4_Transform(placed, {1, 2, 3});
    EXPECT_VECTOR(Matrix4x4_Transform(Matrix4x4_Invert_Simple(placed), moved), 1, 2, 3);
    EXPECT_VECTOR(Matrix4x4_Transform(*Matrix4x4_Invert_Full(placed), moved), 1, 2, 3);
    EXPECT_FALSE(Matrix4x4_Invert_Full(Matrix4x4_CreateScale3({1, 0, 1})));
    // The plane z = 1 moves up by 5, so its distance becomes 6.
    EXPECT_EQ(Matrix4x4_TransformPositivePlane(Matrix4x4_CreateTranslate({0, 0, 5}), {0, 0, 1}, 1).w, 6);

    matrix4x4_t mirrored = turned;
    Matrix4x4_Reflect(mirrored, {1, 0, 0}, 3, -2);
    // The mirror acts after the matrix: the point first goes to (1, 1, 0), which is -2 from the
    // plane x = 3, and adding -2 times that distance along x gives 1 + 4 = 5.
    EXPECT_VECTOR(Matrix4x4_Transform(mirrored, {1, 0, 0}), 5, 1, 0);
}

// A matrix that holds NaN or an infinity, or whose inverse would overflow, has no inverse, like a singular one.
TEST(Matrix, FullInverseIsFiniteOrNothing)
{
    const auto identity_with = [](int row, int column, float value) {
        matrix4x4_t matrix = identity_matrix;
        matrix.m[row][column] = value;
        return matrix;
    };
    // The last scale, 2^-130, is itself a float, but its inverse 2^130 is beyond the largest one.
    for (const matrix4x4_t& refused : {identity_with(3, 3, 0), identity_with(1, 2, NAN), identity_with(0, 0, INFINITY),
                                       identity_with(2, 0, -INFINITY), Matrix4x4_CreateUniformScale(0x1p-130f)})
        EXPECT_FALSE(Matrix4x4_Invert_Full(refused));

    // The inverse 2^-100 fits in a float although the determinant, 2^300, does not, so a large
    // determinant must not cause a refusal.
    const auto inverse = Matrix4x4_Invert_Full(Matrix4x4_CreateUniformScale(0x1p100f));
    ASSERT_TRUE(inverse);
    EXPECT_EQ(*inverse, Matrix4x4_CreateUniformScale(0x1p-100f));
}

TEST(Matrix, ShortPosesKeepRotationsAboutEveryAxis)
{
    // A turn of 170 degrees has a matrix trace of 1 + 2 cos 170, about -0.97, where a rotation
    // cannot be recovered well from the trace alone; there is one such case for each axis.
    for (const vec3_t angles : {vec3_t{10, 20, 30}, {0, 0, 170}, {170, 0, 0}, {0, 170, 0}, {0, 250, 40}}) {
        const matrix4x4_t pose = Matrix4x4_CreateFromOriginAnglesScale({4, -8, 2}, angles);
        const matrix4x4_t restored = Matrix4x4_FromShortPose(Matrix4x4_ToShortPose(pose, 64), 1.0f / 64);
        for (int column = 0; column < 4; column++)
            EXPECT_LT(Distance(restored.column(column), pose.column(column)), 2e-3f);
    }
}

TEST(Numbers, VectorsAndFractions)
{
    EXPECT_EQ(Math_ParseVector("'1 2 3'").value, (vec3_t{1, 2, 3}));
    EXPECT_EQ(Math_ParseVector("5 x 7").count, 1);
    EXPECT_EQ(Math_ParseVector("-0 2").count, 2);
    // 29.97 is exactly 2997/100, which must win over 30000/1001, a near value that the limit also
    // allows.
    EXPECT_EQ(COM_ApproximateFraction(29.97, 1001).denominator, 100);
}

TEST(Noise, FillsTheRangeAndInterpolatesLinearly)
{
    std::vector<uint8_t> pixels(32 * 32);
    fractalnoise(pixels, 32, 8);
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.end()), 255);
    // 2.5 lies halfway between two lattice points along y, so linear interpolation gives their
    // mean.
    EXPECT_NEAR(noise4d(1, 2.5f, 3, -4), (noise4d(1, 2, 3, -4) + noise4d(1, 3, 3, -4)) / 2, 1e-6);
}

// The tables are filled at the first call, so the check runs in a process of its own. A lattice point along x with y, z
// and w 0 reads value x XOR P[P[P[0]]].
TEST(Noise, LatticePointsAreTheGeneratorsValuesScaledToTheRange)
{
    // This style runs the test program anew for the child instead of only forking, so the tables
    // are still empty there even if an earlier test has filled them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        Random_Seed(5);
        std::array<float, 256> values{};
        std::array<int, 256> permutation{};
        // All 256 values must be drawn before the permutation, since both come from one sequence
        // and another order would give other tables.
        for (float& value : values)
            value = static_cast<float>(std::rand() / 2147483647.0 * 2 - 1);
        for (int& entry : permutation)
            entry = static_cast<int>(std::rand() * 256.0 / 2147483648.0) & 255;
        // Starts the same sequence again, so that the first noise4d call below fills its tables
        // from the numbers already drawn here.
        Random_Seed(5);
        const int hash = permutation[permutation[permutation[0]]];
        int wrong = 0;
        for (int x = 0; x < 256; x++)
            wrong += noise4d(float(x), 0, 0, 0) != values[x ^ hash];
        std::_Exit(wrong);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}
