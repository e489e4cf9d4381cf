// The tile atlas on the software renderer: tiles packed in numeric order with a border that
// repeats their edges, flags kept, a missing section left out, a tile too large for a page
// stopping the atlas.
#include <gtest/gtest.h>

#include <vector>

#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/ImageFormat.h"
#include "backends/softrender/SoftRenderer.h"
#include "screens/NimbelApp.h"
#include "screens/TileAtlas.h"

namespace {

using Kelb::Graphic::ContextDescriptor;

// Every pixel of the source tells where it is.
u32 SourcePixel(i32 x, i32 y)
{
    return 0xFF000000u | (u32(x) << 12) | u32(y);
}

class AtlasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(renderer.Initialize(640, 480, 32, nullptr, nullptr));
        ContextDescriptor image;
        ASSERT_TRUE(image.CreateData(512, 512, Kelb::Graphic::IF_A8R8G8B8, 0));
        for (i32 y = 0; y < 512; ++y) {
            for (i32 x = 0; x < 512; ++x) {
                image.PutDirectPixel(x, y, SourcePixel(x, y));
            }
        }
        source = renderer.CreateTextureFromImage(&image, 0, 0);
        ASSERT_NE(source, nullptr);
        // Tile i: 16 x 16 at (4 i mod 480, 20 (i / 20)) by default.
        for (i32 i = 1; i < NimbelApp::kTileCount; ++i) {
            sections[i] = XTextureSection{source, 16, 16, (4 * i) % 480, 20 * (i / 20), 0};
        }
    }
    void TearDown() override { renderer.Release(); }

    // The atlas pixels of a page texture.
    std::unique_ptr<ContextDescriptor> Page(XTexture* texture)
    {
        auto image = std::make_unique<ContextDescriptor>();
        EXPECT_TRUE(renderer.CopyTextureToImage(texture, image.get(), 0));
        return image;
    }

    // The tile's pixels and its border against its source section.
    void ExpectTile(const XTextureSection& placed, const XTextureSection& from)
    {
        auto page = Page(placed.Texture);
        ASSERT_TRUE(page);
        const i32 w = from.Width, h = from.Height;
        for (i32 y = -1; y <= h; ++y) {
            for (i32 x = -1; x <= w; ++x) {
                const i32 sx = from.X + std::clamp(x, 0, w - 1), sy = from.Y + std::clamp(y, 0, h - 1);
                ASSERT_EQ(page->GetPixel(placed.X + x, placed.Y + y), SourcePixel(sx, sy)) << x << "," << y;
            }
        }
    }

    bool Build()
    {
        return BuildTileAtlas(renderer, [this](i32 i) { return sections[i]; }, table);
    }

    SoftRender::SoftRenderer renderer {SoftRender::MakeMemoryOutput()};
    XTexture* source = nullptr;
    XTextureSection sections[NimbelApp::kTileCount] = {};
    XTextureSection table[NimbelApp::kTileCount] = {};
};

} // namespace

TEST_F(AtlasTest, PacksEveryTileWithItsBorderAndFlags)
{
    sections[7].Flags = 0x5;
    sections[12] = XTextureSection{source, 30, 10, 100, 300, 0};
    // A missing section (no texture) is left out: its entry keeps the empty record.
    sections[5] = XTextureSection{};
    ASSERT_TRUE(Build());

    EXPECT_EQ(table[0].Texture, nullptr);
    EXPECT_EQ(table[0].Width, 0);
    EXPECT_EQ(table[5].Texture, nullptr);
    EXPECT_EQ(table[5].Width, 0);
    XTexture* page = table[1].Texture;
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page, source);
    EXPECT_EQ(page->Width(), 256);
    EXPECT_EQ(page->Height(), 256);
    // Tile 1 is the first one placed: its border's corner is the page's corner.
    EXPECT_EQ(table[1].X, 1);
    EXPECT_EQ(table[1].Y, 1);
    EXPECT_EQ(table[7].Flags, 0x5u);
    for (i32 i : {1, 2, 7, 12, 50, 91}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].Texture, page);
        EXPECT_EQ(table[i].Width, sections[i].Width);
        EXPECT_EQ(table[i].Height, sections[i].Height);
        ExpectTile(table[i], sections[i]);
    }
    // No two tiles (with their borders) overlap.
    for (i32 a = 1; a < NimbelApp::kTileCount; ++a) {
        for (i32 b = a + 1; b < NimbelApp::kTileCount; ++b) {
            if (!table[a].Texture || table[a].Texture != table[b].Texture) continue;
            const bool apart = table[a].X + table[a].Width + 1 <= table[b].X - 1 ||
                               table[b].X + table[b].Width + 1 <= table[a].X - 1 ||
                               table[a].Y + table[a].Height + 1 <= table[b].Y - 1 ||
                               table[b].Y + table[b].Height + 1 <= table[a].Y - 1;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
}

// A tile that no longer fits the last page opens a new one; earlier pages are not tried again.
TEST_F(AtlasTest, ATileThatDoesNotFitOpensANewPage)
{
    sections[60] = XTextureSection{source, 220, 220, 0, 0, 0};
    ASSERT_TRUE(Build());
    XTexture* first = table[1].Texture;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table[59].Texture, first);
    ASSERT_NE(table[60].Texture, nullptr);
    EXPECT_NE(table[60].Texture, first);
    EXPECT_EQ(table[61].Texture, table[60].Texture);
    ExpectTile(table[60], sections[60]);
    ExpectTile(table[61], sections[61]);
}

// Larger than 254 pixels: it fits no empty page, and the atlas is given up.
TEST_F(AtlasTest, ATileLargerThanAPageStopsTheAtlas)
{
    sections[30] = XTextureSection{source, 255, 16, 0, 0, 0};
    for (i32 i = 1; i < NimbelApp::kTileCount; ++i) {
        table[i] = sections[i];
    }
    EXPECT_FALSE(Build());
    for (i32 i = 1; i < NimbelApp::kTileCount; ++i) {
        EXPECT_EQ(table[i].Texture, source) << i;
        EXPECT_EQ(table[i].X, sections[i].X) << i;
    }
}

// A section that reaches outside its image is left out instead of being read beyond it.
TEST_F(AtlasTest, ASectionOutsideItsImageIsLeftOut)
{
    sections[3] = XTextureSection{source, 16, 16, 500, 500, 0};
    ASSERT_TRUE(Build());
    EXPECT_EQ(table[3].Texture, nullptr);
    EXPECT_NE(table[4].Texture, nullptr);
}

// A tile is opaque when every pixel of it has alpha 255; one pixel less, a tile left out or
// a missing one is not. Entry 0 is not the atlas builder's to set.
TEST_F(AtlasTest, TellsWhichTilesAreOpaque)
{
    ContextDescriptor image;
    ASSERT_TRUE(image.CreateData(64, 16, Kelb::Graphic::IF_A8R8G8B8, 0));
    for (i32 y = 0; y < 16; ++y) {
        for (i32 x = 0; x < 64; ++x) image.PutDirectPixel(x, y, 0xFF204060u);
    }
    image.PutDirectPixel(16 + 15, 15, 0xFE204060u); // tile 2: its last pixel not quite opaque
    image.PutDirectPixel(32 + 7, 0, 0x00000000u);   // tile 3: a clear pixel on its edge
    XTexture* texture = renderer.CreateTextureFromImage(&image, 0, 0);
    ASSERT_NE(texture, nullptr);
    for (i32 i = 1; i < NimbelApp::kTileCount; ++i) sections[i] = XTextureSection{};
    sections[1] = XTextureSection{texture, 16, 16, 0, 0, 0};
    sections[2] = XTextureSection{texture, 16, 16, 16, 0, 0};
    sections[3] = XTextureSection{texture, 16, 16, 32, 0, 0};
    sections[4] = XTextureSection{texture, 16, 16, 48, 0, 0};
    sections[5] = XTextureSection{texture, 16, 16, 60, 0, 0}; // outside its image: left out
    bool opaque[NimbelApp::kTileCount];
    std::fill(std::begin(opaque), std::end(opaque), true);
    opaque[0] = false;
    ASSERT_TRUE(BuildTileAtlas(renderer, [this](i32 i) { return sections[i]; }, table, opaque));
    EXPECT_TRUE(opaque[1]);
    EXPECT_FALSE(opaque[2]);
    EXPECT_FALSE(opaque[3]);
    EXPECT_TRUE(opaque[4]);
    EXPECT_EQ(table[5].Texture, nullptr);
    EXPECT_FALSE(opaque[5]);
    EXPECT_FALSE(opaque[6]);
    EXPECT_FALSE(opaque[0]); // as it was
}
