/*
 * Checks global memory blocks as a caller sees them: allocate, lock to reach the bytes, unlock,
 * free. A fixed block's handle doubles as its pointer, while a moveable one has to be locked first
 * and counts its locks. The remaining tests cover zeroed, stale, foreign and empty blocks. Each
 * test frees what it allocates and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "winapi.h"

TEST(GlobalMemory, FixedBlockHandleIsItsPointer)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), block);
    EXPECT_EQ(GlobalSize(block), 100u);
    std::memset(block, 0xAB, 100);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroInitClearsTheBlock)
{
    // GPTR gives a fixed block and GHND a moveable one, so the bytes are reached through
    // GlobalLock, which serves both.
    for (UINT flags : {GPTR, GHND}) {
        HGLOBAL block = GlobalAlloc(flags, 64);
        ASSERT_NE(block, nullptr);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(bytes[i], 0) << "flags " << flags << " byte " << i;
        }
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

TEST(GlobalMemory, MoveableBlockCountsLocks)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(block, nullptr);
    void* first = GlobalLock(block);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, block);
    std::strcpy(static_cast<char*>(first), "clipboard");
    EXPECT_EQ(GlobalLock(block), first);
    // Two locks are held here: the first unlock leaves one and answers TRUE, the second leaves
    // none and answers FALSE, and so does one unlock too many.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_STREQ(static_cast<char*>(GlobalLock(block)), "clipboard");
    GlobalUnlock(block);
    EXPECT_EQ(GlobalSize(block), 16u);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, StaleAndForeignHandlesAreRefused)
{
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_EQ(GlobalFree(block), nullptr);
    // A second free is reported by handing the handle back.
    EXPECT_EQ(GlobalFree(block), block);
    int local = 0;
    EXPECT_EQ(GlobalFree(&local), &local);
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(&local), 0u);
    EXPECT_FALSE(GlobalUnlock(&local));
}

TEST(GlobalMemory, EmptyBlocksAreValid)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
}
