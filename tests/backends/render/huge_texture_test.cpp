/*
 * Checks that XHugeTexture cuts an image into textures of limited size, draws them as one picture
 * and releases them. Each test fills or sizes an ImageData, has it cut by Create or Load, then
 * looks at the part list, the software renderer's back buffer or its count of destroyed textures.
 * The event producer goes in beside the renderer, and a shutdown event sent through it empties the
 * parts.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Common/Grafik/ImageFormats.h"
#include "math/render/HugeTexture.h"
#include "render_test_util.h"

using namespace Kelb::Graphic;
using Kelb::Gamebase::tXFrameEvent;

namespace {

// Counts textures made and destroyed, and can refuse the n-th creation.
class CountingRenderer : public SoftRender::SoftRenderer {
public:
    CountingRenderer() : SoftRenderer(SoftRender::MakeMemoryOutput()) {}
    XTexture* CreateTexture(i32 w, i32 h, u32 format, u32 usage, u32 pool) override
    {
        // A refused call is counted too; failAt of -1 never matches, since created only grows from
        // 0.
        if (++created == failAt) return nullptr;
        return SoftRenderer::CreateTexture(w, h, format, usage, pool);
    }
    void DestroyTexture(XTexture* t) override
    {
        ++destroyed;
        SoftRenderer::DestroyTexture(t);
    }
    int created = 0, destroyed = 0, failAt = -1;
};

class HugeTexture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(r.Initialize(640, 480, 32, nullptr, nullptr)); }
    CountingRenderer r;
    EventProducer<tXFrameEvent> producer;
};

TEST_F(HugeTexture, CutsIntoColumnsOfParts)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(640, 480, IF_X8R8G8B8, 0));
    // Each pixel holds its own coordinates.
    for (i32 y = 0; y < 480; ++y)
        for (i32 x = 0; x < 640; ++x) {
            // x needs 10 bits and y 9, so the fields stay apart and below the alpha byte: (300,
            // 10) gives 0xFF12C00A.
            const u32 v = 0xFF000000u | u32(x) << 12 | u32(y);
            std::memcpy(img.Data() + size_t(y) * img.Pitch() + size_t(x) * 4, &v, 4);
        }
    XHugeTexture huge(&r, &producer);
    ASSERT_TRUE(huge.Create(&img, 256, 256));
    ASSERT_EQ(huge.Parts().size(), 6u);
    // Parts run down one column before the next: 640 = 256 + 256 + 128 across, 480 = 256 + 224
    // down, so index 2 tops the second column.
    const i32 widths[6] = {256, 256, 256, 256, 128, 128}, heights[6] = {256, 224, 256, 224, 256, 224};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(huge.Parts()[k].Width, widths[k]) << k;
        EXPECT_EQ(huge.Parts()[k].Height, heights[k]) << k;
    }
    r.SetBlendMode(1);
    huge.Display(&r, 0, 0, 0xFFFFFFFF);
    // One point in each part, in the order 0, 2, 5, 3, 1.
    for (auto [x, y] : {std::pair{0, 0}, {300, 10}, {639, 479}, {511, 256}, {100, 300}})
        EXPECT_EQ(r.BackBuffer()[size_t(y) * 640 + x] & 0xFFFFFF, (u32(x) << 12 | u32(y)) & 0xFFFFFF) << x << "," << y;
    // A second cut releases the first parts.
    ImageData small;
    ASSERT_TRUE(small.CreateData(256, 256, IF_X8R8G8B8, 0));
    ASSERT_TRUE(huge.Create(&small, 256, 256));
    EXPECT_EQ(huge.Parts().size(), 1u);
    EXPECT_EQ(r.destroyed, 6);
}

TEST_F(HugeTexture, FailedTextureUndoesTheCut)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(600, 300, IF_A8R8G8B8, 0));
    // Counting from created skips textures made during Initialize. Two of the 3 x 2 parts exist
    // when the third is refused, hence two destroyed.
    r.failAt = r.created + 3; // the third part
    XHugeTexture huge(&r, &producer);
    EXPECT_FALSE(huge.Create(&img, 256, 256));
    EXPECT_TRUE(huge.Parts().empty());
    EXPECT_EQ(r.destroyed, 2);
}

TEST_F(HugeTexture, PalettedPartsKeepThePalette)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(300, 10, IF_PALETTED_8, 0));
    img.GetPalette().SetColor(7, 0x11, 0x22, 0x33);
    std::memset(img.Data(), 7, size_t(img.Pitch()) * 10);
    XHugeTexture huge(&r, &producer);
    ASSERT_TRUE(huge.Create(&img, 256, 256));
    r.SetBlendMode(1);
    huge.Display(&r, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(r.BackBuffer()[5] & 0xFFFFFF, 0x112233u);
    // x = 290 lies in the second part, 256 to 299, which needs the palette as well.
    EXPECT_EQ(r.BackBuffer()[290] & 0xFFFFFF, 0x112233u);
}

TEST_F(HugeTexture, LoadsOnceAndForgetsTheRendererAtShutdown)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(300, 20, IF_R8G8B8, 0));
    const std::string name = ::testing::TempDir() + "huge_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(name.c_str()), &img, nullptr));
    XHugeTexture huge(nullptr, nullptr);
    // The file exists by now, so the failure comes from the absent renderer.
    EXPECT_FALSE(huge.Load(name.c_str(), 256, 256));
    huge.SetRenderer(&r, &producer);
    ASSERT_TRUE(huge.Load(name.c_str(), 256, 256));
    EXPECT_TRUE(huge.FileName().Length() == 0); // the cut empties it again
    EXPECT_EQ(huge.Parts().size(), 2u);
    EXPECT_FALSE(huge.Load("no/such/image.tga", 256, 256));
    std::remove(name.c_str());

    tXFrameEvent sized;
    sized.type = tXFrameEvent::kSizeChanged;
    EXPECT_TRUE(producer.SendEvent(sized));
    tXFrameEvent down;
    down.type = tXFrameEvent::kShuttingDown;
    producer.SendEvent(down);
    EXPECT_TRUE(huge.Parts().empty());
    EXPECT_EQ(huge.Renderer(), nullptr);
    r.Clear(1, 1);
    huge.Display(&r, 0, 0, 0xFFFFFFFF); // draws nothing, fails nothing
}

} // namespace
