/*
 * Pins the sizes and offsets of renderer records; XTextureSection's offsets are counted from the
 * pointer size.
 */
#include <gtest/gtest.h>

#include "backends/XRenderer.h"

TEST(RendererInterface, RecordLayouts)
{
    EXPECT_EQ(sizeof(XViewport), 24u);
    EXPECT_EQ(sizeof(XDisplayMode), 16u);
    EXPECT_EQ(sizeof(XMaterial), 20u);
    EXPECT_EQ(offsetof(XTextureSection, Width), sizeof(void*));
    EXPECT_EQ(offsetof(XTextureSection, Flags), sizeof(void*) + 16);
}
