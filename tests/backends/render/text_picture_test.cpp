// Texts drawn from their pictures give the pixels of the letters drawn one by one through the
// general per-pixel paths (a renderer started with ZIZ_RASTER=general): the renderer's own
// font and bitmap fonts with opaque, translucent and clear texels, at random places, offsets
// and clips, in every blend mode and colour, drawn again and again, after a clear, after the
// font's texture or letters changed, and with the texture they leave set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Common/Grafik/ImageData.h"
#include "backends/softrender/SoftRenderer.h"
#include "math/render/BasicFont.h"

namespace {

constexpr i32 W = 97, H = 61;
constexpr u32 kKey = 0xFF00FF00u; // the letters' background

// A 128 x 128 square of 8 x 16 letter cells (codes 32 to 159): ink opaque, a rim half seen,
// a few texels of any alpha, the rest the key.
Kelb::Graphic::ImageData LetterSquare(std::mt19937& rng)
{
    Kelb::Graphic::ImageData image;
    image.CreateData(128, 128, Kelb::Graphic::IF_A8R8G8B8, 0);
    for (i32 y = 0; y < 128; ++y)
        for (i32 x = 0; x < 128; ++x) {
            const u32 roll = rng() % 10, colour = rng() & 0xFFFFFF;
            // Some cells empty, most inked in their middle columns.
            const bool middle = x % 8 >= 1 + i32((y / 16 + x / 8) % 3) && x % 8 < 6;
            const u32 c = !middle || roll < 3 ? kKey
                          : roll < 7          ? 0xFF000000u | colour
                          : roll < 9          ? 0xE0000000u | colour
                                              : u32(rng()) | 0x01000000u;
            u8* p = image.Data() + size_t(y) * size_t(image.Pitch()) + size_t(x) * 4;
            p[0] = u8(c), p[1] = u8(c >> 8), p[2] = u8(c >> 16), p[3] = u8(c >> 24);
        }
    return image;
}

// A renderer with a bitmap font of its own.
struct Drawn {
    SoftRender::SoftRenderer r{SoftRender::MakeMemoryOutput()};
    XBasicFont font{&r, nullptr};
    XTexture* texture = nullptr;
    explicit Drawn(bool general)
    {
        if (general) setenv("ZIZ_RASTER", "general", 1);
        const bool started = r.Initialize(W, H, 32, nullptr, nullptr);
        unsetenv("ZIZ_RASTER");
        EXPECT_TRUE(started);
    }
    void Letters(const Kelb::Graphic::ImageData& image)
    {
        if (!texture) texture = r.CreateTextureFromImage(&image, 0, 0);
        else r.CopyImageToTexture(texture, &image, 0, 0);
        font.BuildLettersFromGrid(0, texture, &image);
    }
};

TEST(TextPicture, TextsFromTheirPicturesAreTheLettersDrawnOneByOne)
{
    std::mt19937 rng(60);
    Drawn fast(false), general(true);
    Kelb::Graphic::ImageData square = LetterSquare(rng);
    fast.Letters(square);
    general.Letters(square);
    const std::string texts[] = {"Start New Game", "Exit", "...on a quest to find knowledge", "I", " ", "\x7F\x80\x9F",
                                 "\x01\x02 no letters \x05", "wW mM", "Options"};
    const u32 colours[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0xFFC0C0C0u, 0xFFFFD070u, 0x80FFFFFFu, 0x00FFFFFFu,
                           0xA0102030u};
    const u32 blends[] = {1, 2, 3, 4, 6, 0};
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        const u32 roll = rng() % 100;
        if (roll < 4) {
            // A clear, noted until the next drawing.
            fast.r.Clear(1, 0);
            general.r.Clear(1, 0);
        } else if (roll == 4) {
            // The letters' texture changes, then the letters themselves.
            square = LetterSquare(rng);
            fast.Letters(square);
            general.Letters(square);
        } else if (roll < 8) {
            const i32 l = i32(rng() % W), t = i32(rng() % H);
            const XViewport vp{u32(rng() % 3 == 0 ? 0 : l), u32(rng() % 3 == 0 ? 0 : t), u32(1 + rng() % W),
                               u32(1 + rng() % H), 0, 1};
            fast.r.SetViewport(&vp);
            general.r.SetViewport(&vp);
        } else if (roll < 11) {
            const tPoint offset(i32(rng() % 21) - 10, i32(rng() % 21) - 10);
            fast.r.SetOffset(&offset);
            general.r.SetOffset(&offset);
        } else if (roll < 16) {
            const u32 blend = blends[rng() % std::size(blends)], op = rng() % 4 == 0 ? 14u : 12u;
            for (Drawn* d : {&fast, &general}) {
                d->r.SetBlendMode(blend);
                d->r.SetState(7, op, 0);
            }
        } else if (roll < 18) {
            // A quad of the texture the last letter set.
            const XTexCoord uv[4] = {{0.1f, 0.2f}, {0.7f, 0.2f}, {0.1f, 0.9f}, {0.7f, 0.9f}};
            const f32 x = f32(rng() % W) - 10, y = f32(rng() % H) - 10;
            fast.r.RenderTexturedQuad(x, y, 13, 9, uv, 0xFFFFFFFFu, 0, 0, 0, 0);
            general.r.RenderTexturedQuad(x, y, 13, 9, uv, 0xFFFFFFFFu, 0, 0, 0, 0);
        } else {
            const std::string& text = texts[rng() % std::size(texts)];
            const u32 colour = rng() % 5 == 0 ? u32(rng()) : colours[rng() % std::size(colours)];
            const i32 x = i32(rng() % (W + 40)) - 30, y = i32(rng() % (H + 30)) - 20;
            const bool own = rng() % 3 == 0;
            if (rng() % 2) {
                fast.r.RenderText(own ? nullptr : &fast.font, x, y, text.c_str(), colour, 0);
                general.r.RenderText(own ? nullptr : &general.font, x, y, text.c_str(), colour, 0);
            } else {
                fast.r.RenderString(own ? nullptr : &fast.font, x, y, Kelb::String(text.c_str()), colour, 0);
                general.r.RenderString(own ? nullptr : &general.font, x, y, Kelb::String(text.c_str()), colour, 0);
            }
        }
        if (n % 7 != 0) continue;
        const std::vector<u32>& a = fast.r.BackBuffer();
        const std::vector<u32>& b = general.r.BackBuffer();
        ++compared;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << "step " << n << ", pixel " << i % W << "," << i / W << std::hex << " (general "
                                  << b[i] << ", from pictures " << a[i] << ")";
        }
    }
    RecordProperty("compared", compared);
    // Most were drawn from pictures.
    EXPECT_GE(fast.r.TextPictures(), 20u);
    EXPECT_EQ(general.r.TextPictures(), 0u);
}

// A text far out, past the reach of whole f32 pixels, is drawn letter by letter; so is one
// of a font that draws with another renderer.
TEST(TextPicture, TextsOutOfReachOrOfAnotherRendererAreDrawnLetterByLetter)
{
    std::mt19937 rng(61);
    Drawn fast(false), general(true), other(false);
    const Kelb::Graphic::ImageData square = LetterSquare(rng);
    fast.Letters(square);
    general.Letters(square);
    other.Letters(square);
    for (Drawn* d : {&fast, &general}) {
        d->r.SetBlendMode(3);
        d->r.RenderText(&d->font, (1 << 22) + 5, 10, "Exit", 0xFFFFFFFFu, 0);
        const tPoint far(-(1 << 23), 0);
        d->r.SetOffset(&far);
        d->r.RenderText(&d->font, (1 << 23) + 3, 20, "Exit", 0xFFFFFFFFu, 0);
        const tPoint zero(0, 0);
        d->r.SetOffset(&zero);
    }
    EXPECT_EQ(fast.r.BackBuffer(), general.r.BackBuffer());
    size_t drawn = 0;
    for (u32 p : fast.r.BackBuffer()) drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 0u);
    // The other renderer's font draws into the other renderer, each time.
    for (int i = 0; i < 2; ++i) fast.r.RenderText(&other.font, 3, 30, "Exit", 0xFFFFFFFFu, 0);
    size_t there = 0;
    for (u32 p : other.r.BackBuffer()) there += (p & 0xFFFFFF) != 0;
    EXPECT_GT(there, 0u);
}

} // namespace
