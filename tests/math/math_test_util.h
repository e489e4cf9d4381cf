// Comparisons of vectors and matrices for the math tests.
#pragma once
#include "math/Matrix.h"

#include <gtest/gtest.h>

namespace ziztest {

// Compares with ==, so 0 equals -0 and a NaN fails even against a NaN. A failure is reported at
// the line in here, not at the caller's.
inline void ExpectVecEq(const vector3& got, const vector3& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

inline void ExpectVecNear(const vector3& got, const vector3& want, f32 tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

inline void ExpectVec2Eq(const vector2& got, const vector2& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
}

inline void ExpectMatrixEq(const matrix4& got, const matrix4& want)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // EXPECT rather than ASSERT lets the loops go on after a mismatch, so one run lists
            // each differing cell by row and column.
            EXPECT_EQ(got.m[r][c], want.m[r][c]) << "at [" << r << "][" << c << "]";
        }
    }
}

inline void ExpectMatrixNear(const matrix4& got, const matrix4& want, f32 tol)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got.m[r][c], want.m[r][c], tol) << "at [" << r << "][" << c << "]";
        }
    }
}

} // namespace ziztest
