/*
 * Pins CGameData as a stateless class with one shared instance.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "game/Unit.h"

TEST(GameData, AnEmptyClassWithOneInstance)
{
    EXPECT_TRUE(std::is_empty_v<CGameData>);
    EXPECT_EQ(&CGameData::Instance(), &CGameData::Instance());
}
