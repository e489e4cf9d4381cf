/*
 * Checks number parsing that reads as much of the text's start as forms a number and gives zero
 * where nothing does.
 */
#include "foundation/RuntimeNumbers.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(RuntimeNumbers, AtoiAndAtofInTheCLocale)
{
    struct Case {
        const char* text;
        i32 asInt;
        f64 asReal;
    };
    // 4294967297 is 2^32 + 1, and the integer keeps the low 32 bits, 1, instead of stopping at the
    // largest value.
    const Case cases[] = {
        {"42", 42, 42.0},        {"  -12x", -12, -12.0}, {"+5", 5, 5.0},        {"\t3.5", 3, 3.5},
        {"0x1F", 0, 0.0},        {"1,5", 1, 1.0},        {"2.5e2", 2, 250.0},   {"1e", 1, 1.0},
        {"- 1", 0, 0.0},         {"", 0, 0.0},           {".5", 0, 0.5},        {"4294967297", 1, 4294967297.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kelb::RuntimeAtoi(c.text), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(Kelb::RuntimeAtof(c.text), c.asReal) << c.text;
    }
    EXPECT_EQ(Kelb::RuntimeAtoi(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(Kelb::RuntimeAtof(static_cast<const char*>(nullptr)), 0.0);
    // Too large a number becomes infinity with its sign kept, too small a one zero.
    EXPECT_TRUE(std::isinf(Kelb::RuntimeAtof("-1e400")));
    EXPECT_LT(Kelb::RuntimeAtof("-1e400"), 0.0);
    EXPECT_EQ(Kelb::RuntimeAtof("1e-400"), 0.0);
    EXPECT_TRUE(std::isnan(Kelb::RuntimeAtof("nan")));
}

} // namespace
