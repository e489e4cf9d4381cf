/*
 * Tests the tile grid: sizing, access by column and row, wrapping and clamping of x, and copying.
 * Reads outside the grid give the empty value, which also fills the cells that Resize adds. Init
 * and Resize answer a bad size differently: Init leaves the layer empty, Resize leaves it as it
 * was.
 */
#include <gtest/gtest.h>

#include "foundation/String.h"
#include "game/TileLayer.h"

TEST(TileLayer, InitFillsAndOutsideReadsGiveTheEmptyValue)
{
    TileLayer layer;
    EXPECT_EQ(layer.Width(), 0);
    layer.Init(3, 2);
    ASSERT_EQ(layer.CellCount(), 6u);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x) EXPECT_EQ(layer.Tile(x, y), 0);
    layer.Tile(3, 0) = 9; // a write through an outside read changes nothing
    EXPECT_EQ(layer.Tile(3, 0), 0);
    EXPECT_EQ(layer.Tile(-1, 0), 0);
    layer.SetTile(5, 5, 4);
    EXPECT_EQ(layer.Tile(5, 5), 0);
    layer.SetTile(2, 1, 4);
    EXPECT_EQ(layer.Tile(2, 1), 4);
    // Cells lie row by row, so (2, 1) at width 3 is index 5.
    EXPECT_EQ(layer.Data()[2 + 1 * 3], 4);
}

TEST(TileLayer, ResizeKeepsTheOverlapAndIgnoresBadSizes)
{
    TileLayer layer;
    layer.Init(3, 2);
    layer.SetTile(0, 0, 1);
    layer.SetTile(1, 1, 2);
    layer.SetTile(2, 1, 3);
    // The narrower width moves (1, 1) from index 4 to index 3, so the cells have to be carried
    // over row by row.
    layer.Resize(2, 4);
    ASSERT_EQ(layer.Width(), 2);
    ASSERT_EQ(layer.Height(), 4);
    EXPECT_EQ(layer.Tile(0, 0), 1);
    EXPECT_EQ(layer.Tile(1, 1), 2);
    EXPECT_EQ(layer.Tile(0, 2), 0);
    EXPECT_EQ(layer.Tile(1, 3), 0);
    layer.Resize(0, 4);
    layer.Resize(2, -1);
    EXPECT_EQ(layer.Width(), 2);
    EXPECT_EQ(layer.Height(), 4);
}

TEST(TileLayer, SizesBeyondTheCapOrNotPositiveLeaveTheLayerEmpty)
{
    // 8192 x 4096 is twice the cap, and 0x40000000 x 4 is 2^32, which would wrap to 0 in 32 bits
    // and look small.
    const std::pair<i32, i32> sizes[] = {{0, 5}, {5, 0}, {-3, 4}, {4, -3}, {1 << 13, 1 << 12}, {0x7FFFFFFF, 0x7FFFFFFF},
                                         {0x40000000, 4}};
    for (auto [w, h] : sizes) {
        TileLayer layer;
        // Starting with cells shows that a refused Init also drops the old ones.
        layer.Init(4, 4);
        layer.Init(w, h);
        EXPECT_EQ(layer.Width(), 0) << w << " x " << h;
        EXPECT_EQ(layer.Height(), 0) << w << " x " << h;
        EXPECT_EQ(layer.Data(), nullptr);
        EXPECT_EQ(layer.Tile(0, 0), 0);
        layer.SetTile(0, 0, 1); // no cells: nothing stored, no crash
        layer.Init(4, 4);
        layer.Resize(w, h);
        EXPECT_EQ(layer.Width(), 4);
    }
    TileLayer big;
    big.Init(4096, 4096); // exactly the cap
    EXPECT_EQ(big.CellCount(), size_t(4096) * 4096);
}

TEST(TileLayer, WrapAndClampFlags)
{
    TileLayer layer;
    layer.Init(4, 1);
    for (i32 x = 0; x < 4; ++x) layer.SetTile(x, 0, 10 + x);
    layer.wrapX = 1;
    EXPECT_EQ(layer.Tile(-1, 0), 13);
    // Column 9 wraps to 9 - 2 * 4 = 1, and -1 above wraps to 3.
    EXPECT_EQ(layer.Tile(9, 0), 11);
    // The low clamp wins over wrapping: -1 now reads column 0.
    layer.clampXLow = 1;
    EXPECT_EQ(layer.Tile(-1, 0), 10);
}

TEST(TileLayer, EmptyValueAndCopies)
{
    TileLayer layer;
    layer.Init(2, 2);
    layer.SetTile(1, 1, 5);
    // Existing cells keep their 0; only outside reads and cells added later see the 7.
    layer.SetEmptyValue(7);
    EXPECT_EQ(layer.Tile(0, 0), 0);
    EXPECT_EQ(layer.Tile(-1, 0), 7);
    layer.Resize(3, 3);
    EXPECT_EQ(layer.Tile(2, 2), 7);
    TileLayer copy(layer);
    copy.SetTile(1, 1, 6);
    EXPECT_EQ(layer.Tile(1, 1), 5);
    EXPECT_EQ(copy.Tile(1, 1), 6);
    EXPECT_EQ(copy.Tile(5, 5), 7);
}
