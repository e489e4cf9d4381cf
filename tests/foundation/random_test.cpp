/*
 * Checks that a seed fixes the sequence of Kelb::Rand and that its values stay within 0 and
 * RandMax.
 */
#include "foundation/Random.h"

#include <gtest/gtest.h>

TEST(Random, ClassicSequenceFromSeedOne)
{
    Kelb::SRand(1);
    const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int w : want) {
        EXPECT_EQ(Kelb::Rand(), w);
    }
}

TEST(Random, ReseedRepeatsAndStaysInRange)
{
    Kelb::SRand(12345);
    int first[16];
    for (int& v : first) {
        v = Kelb::Rand();
    }
    Kelb::SRand(12345);
    for (int v : first) {
        EXPECT_EQ(Kelb::Rand(), v);
    }
    for (int i = 0; i < 100000; ++i) {
        int v = Kelb::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, Kelb::RandMax);
    }
    // The seed outlives this test, so it is set back to 1.
    Kelb::SRand(1);
}
