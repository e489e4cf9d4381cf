/*
 * Asks FindWindowA for a window by title and expects null.
 */
#include <gtest/gtest.h>
#include "winapi.h"

TEST(WinApiStub, NoLogViewerWindowIsFound)
{
    EXPECT_EQ(FindWindowA(nullptr, "Wistrel V2"), nullptr);
}
