// Texts drawn from their pictures give the pixels of the letters drawn one by one through the
// general per-pixel paths (a renderer started with ZIZ_RASTER=general): the renderer's own
// font and bitmap fonts with opaque, translucent and clear texels, at random places, offsets
// and clips, in every blend mode and colour, drawn again and again, after a clear, after the
// font's texture or letters changed, and with the texture they leave set; outlined texts (the
// same text four times a pixel off in black, then in its colour), which the renderer holds
// back and draws as one, over a picture, clipped, followed by every kind of call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

// As the screens outline their texts: black a pixel above, below, left and right, then the
// colour.
void Outlined(Drawn& d, XFont* font, i32 x, i32 y, const char* text, u32 colour)
{
    for (const tPoint& o : {tPoint(0, -1), tPoint(0, 1), tPoint(-1, 0), tPoint(1, 0)})
        d.r.RenderText(font, x + o.x, y + o.y, text, 0xFF000000u, 0);
    d.r.RenderText(font, x, y, text, colour, 0);
}

TEST(TextPicture, OutlinedTextsAreTheLettersDrawnOneByOneWhateverFollows)
{
    std::mt19937 rng(62);
    Drawn fast(false), general(true);
    const Kelb::Graphic::ImageData square = LetterSquare(rng), other = LetterSquare(rng);
    fast.Letters(square);
    general.Letters(square);
    // A picture under the texts.
    Kelb::Graphic::ImageData noise;
    noise.CreateData(W, H, Kelb::Graphic::IF_A8R8G8B8, 0);
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) {
            const u32 c = u32(rng()) | 0xFF000000u;
            u8* p = noise.Data() + size_t(y) * size_t(noise.Pitch()) + size_t(x) * 4;
            p[0] = u8(c), p[1] = u8(c >> 8), p[2] = u8(c >> 16), p[3] = u8(c >> 24);
        }
    XTexture* under[2] = {fast.r.CreateTextureFromImage(&noise, 0, 0), general.r.CreateTextureFromImage(&noise, 0, 0)};
    const XTexCoord whole[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const XTexCoord part[4] = {{0.1f, 0.2f}, {0.7f, 0.2f}, {0.1f, 0.9f}, {0.7f, 0.9f}};
    // What follows the outlined text (over it where it draws); present: the presented frame
    // is compared.
    struct Follow {
        const char* name;
        std::function<void(Drawn&)> call;
        bool present = false;
    };
    const Follow follows[] = {
        {"nothing", [](Drawn&) {}},
        {"translucent rectangle", [](Drawn& d) { d.r.RenderRect(4, 2, 70, 30, 0x80FF2000u); }},
        {"opaque rectangle", [](Drawn& d) { d.r.RenderRect(10, 5, 50, 12, 0xFF00FF00u); }},
        {"line", [](Drawn& d) { const tPoint a(0, 8), b(W - 1, 30); d.r.RenderLine(&a, &b, 0xFFFFFFFFu, 0, 0); }},
        {"box", [](Drawn& d) { const tPoint a(3, 4), b(60, 20); d.r.RenderBox(&a, &b, 0xC00000FFu, 0); }},
        {"textured quad", [&](Drawn& d) { d.r.RenderTexturedQuad(5, 3, 40, 20, part, 0xFFFFFFFFu, 0, 0, 0, 0); }},
        {"world quad",
         [](Drawn& d) {
             const vector3 tl(-1, 1, 0.5f), tr(0.6f, 1, 0.5f), bl(-1, -0.2f, 0.5f), br(0.6f, -0.2f, 0.5f);
             d.r.RenderQuad3D(&tl, &tr, &bl, &br, 0xFF000000u, 0x00000000u, 0xFF000000u, 0x00000000u);
         }},
        {"clear", [](Drawn& d) { d.r.Clear(1, 0); }},
        {"viewport", [](Drawn& d) { const XViewport vp{12, 6, 20, 9, 0, 1}; d.r.SetViewport(&vp); }},
        {"another text over it", [](Drawn& d) { d.r.RenderText(&d.font, 6, 9, "Options", 0xFFFFFFFFu, 0); }},
        {"the same text further on", [](Drawn& d) { d.r.RenderText(&d.font, 20, 12, "Start New Game", 0xFF000000u, 0); }},
        {"another outlined text", [](Drawn& d) { Outlined(d, &d.font, 8, 14, "Exit", 0xFFFFD070u); }},
        {"the renderer's font", [](Drawn& d) { d.r.RenderText(nullptr, 2, 6, "Exit", 0xFF00FFFFu, 0); }},
        {"scaled text", [](Drawn& d) { d.r.RenderTextScaled(&d.font, 2, 6, Kelb::String("Exit"), 1.5f, 1.5f, 0xFFFFFFFFu, 0, 0, 0, 0); }},
        {"new letters",
         [&](Drawn& d) {
             d.Letters(other);
             Outlined(d, &d.font, 4, 10, "Start New Game", 0xFFC0C0C0u);
         }},
        {"the font's letters anew",
         [&](Drawn& d) {
             d.font.BuildLettersFromGrid(0, d.texture, &other);
             Outlined(d, &d.font, 4, 10, "Start New Game", 0xFFC0C0C0u);
         }},
        {"blend mode", [](Drawn& d) { d.r.SetBlendMode(1); d.r.RenderText(&d.font, 3, 8, "Exit", 0xFFFFFFFFu, 0); }},
        {"offset", [](Drawn& d) { const tPoint o(3, 2); d.r.SetOffset(&o); Outlined(d, &d.font, 4, 10, "Start New Game", 0xFFFFFFFFu); }},
        {"present", [](Drawn& d) { d.r.Present(nullptr, nullptr); }, true},
        {"screenshot and present",
         [](Drawn& d) {
             EXPECT_TRUE(d.r.SaveScreenshot((testing::TempDir() + "held-text-shot.tga").c_str()));
             d.r.Present(nullptr, nullptr);
         },
         true},
    };
    // Inside, and clipped at each side of the frame.
    const tPoint places[] = {{5, 10}, {-7, 20}, {W - 40, 30}, {20, -5}, {10, H - 8}};
    const u32 colours[] = {0xFFFFFFFFu, 0xFF808080u, 0x90FFC040u};
    int turn = 0;
    bool lettersChanged = true;
    for (const Follow& follow : follows)
        for (const tPoint& at : places)
            // The follower comes after the first held text of an outline, after the fourth, after
            // a whole outline (drawn at once), or after the text once in its colour (0).
            for (int held : {1, 4, 5, 0})
                for (u32 blend : {3u, 1u}) {
                    const u32 colour = colours[size_t(turn) % std::size(colours)];
                    const bool cleared = turn++ % 4 == 1;
                    Drawn* both[2] = {&fast, &general};
                    for (int i = 0; i < 2; ++i) {
                        Drawn& d = *both[i];
                        const XViewport all{0, 0, W, H, 0, 1};
                        const tPoint zero(0, 0);
                        d.r.SetViewport(&all);
                        d.r.SetOffset(&zero);
                        if (lettersChanged) d.Letters(square);
                        d.r.SetBlendMode(1);
                        // Over the picture, or over a clear still noted when the text comes.
                        if (cleared) {
                            d.r.Clear(1, 0);
                        } else {
                            d.r.SetTexture(0, under[i]);
                            d.r.RenderTexturedQuad(0, 0, W, H, whole, 0xFFFFFFFFu, 0, 0, 0, 0);
                        }
                        d.r.SetBlendMode(blend);
                        Outlined(d, &d.font, at.x, at.y, "Start New Game", colour);
                        // The same again (from the pictures the first made), partly.
                        const tPoint offsets[5] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {0, 0}};
                        for (int k = 0; k < held; ++k)
                            d.r.RenderText(&d.font, at.x + 2 + offsets[k].x, at.y + 1 + offsets[k].y, "Start New Game",
                                           k < 4 ? 0xFF000000u : colour, 0);
                        if (held == 0) d.r.RenderText(&d.font, at.x + 2, at.y + 1, "Start New Game", colour, 0);
                        follow.call(d);
                    }
                    lettersChanged = std::string(follow.name).find("letters") != std::string::npos;
                    const std::vector<u32>& a = follow.present ? fast.r.PresentedFrame() : fast.r.BackBuffer();
                    const std::vector<u32>& b = follow.present ? general.r.PresentedFrame() : general.r.BackBuffer();
                    for (size_t i = 0; i < a.size(); ++i)
                        ASSERT_EQ(a[i], b[i]) << "followed by " << follow.name << " after " << held << " held, text at "
                                              << at.x << "," << at.y << std::hex << " colour " << colour << " blend "
                                              << blend << ": pixel " << std::dec << i % W << "," << i / W << std::hex
                                              << " (general " << b[i] << ", fast " << a[i] << ")"
                                              << (cleared ? " after a clear" : "");
                }
}

} // namespace
