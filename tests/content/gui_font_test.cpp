// The GUI font, which the editor's fields and script box write in, at the size they draw it (one
// texel a pixel): every printable character is loaded and drawn by the engine's bitmap font on
// the software renderer, and no two of them look nearly alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Grafik/ImageFormatManager.h"
#include "ContentNames.h"
#include "backends/softrender/SoftRenderer.h"
#include "foundation/Service.h"
#include "math/render/BasicFont.h"

namespace {

using content_test::BinDir;

constexpr i32 W = 24, H = 20;
// A letter's shape pixel is drawn one pixel wide and two high.
constexpr int kShapePixel = 2;

using Ink = std::set<std::pair<int, int>>;

// The white pixels of each character drawn in white at (2, 2) on black: the letter as the
// editor shows it on its dark fields (the font's dark rim does not show there).
std::vector<Ink> DrawnLetters(const std::string& fontName, const std::vector<int>& codes)
{
    SoftRender::SoftRenderer r {SoftRender::MakeMemoryOutput()};
    EXPECT_TRUE(r.Initialize(W, H, 32, nullptr, nullptr));
    Kelb::Service::Environment env;
    env.SetService("ImageLoader", Kelb::Graphic::ImageFormatManager::Instance());
    XBasicFont font(&r, &env);
    // As the asset project loads it: a font square, key black.
    EXPECT_TRUE(font.LoadFontSquare((BinDir() / "gfx" / ("font-" + fontName + ".tga")).string().c_str(), 32, 0xFF000000));
    env.RemoveService("ImageLoader");
    std::vector<Ink> letters;
    for (const int code : codes) {
        r.Clear(1, 1);
        r.SetBlendMode(3);
        font.DrawText(2, 2, Kelb::String(std::string(1, char(code)).c_str()), 0xFFFFFFFF, 0);
        Ink ink;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                const u32 p = r.BackBuffer()[size_t(y) * W + size_t(x)];
                if ((p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0) ink.insert({x, y});
            }
        letters.push_back(ink);
    }
    return letters;
}

bool LetterOrDigit(int code) { return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'); }

// Two characters differ in at least two shape pixels, so that no single pixel tells them apart
// ("(" and "{", "0" and "8"); a sign, which scripts are full of ("%", "#", "{"), differs from
// every letter and digit in three ("%" and "Z", "$" and "S").
TEST(GuiFont, EveryPrintableCharacterHasAShapeOfItsOwnAtTheEditorsSize)
{
    std::vector<int> printable;
    for (int code = 0x20; code <= 0x7E; ++code) printable.push_back(code);
    const auto letters = DrawnLetters("GUI", printable);
    ASSERT_EQ(letters.size(), 95u);
    EXPECT_TRUE(letters[0].empty()) << "the blank";
    for (size_t i = 1; i < letters.size(); ++i) EXPECT_FALSE(letters[i].empty()) << char(0x20 + i);
    std::vector<std::string> alike;
    for (size_t a = 1; a < letters.size(); ++a)
        for (size_t b = a + 1; b < letters.size(); ++b) {
            const int ca = int(0x20 + a), cb = int(0x20 + b);
            int differ = 0;
            for (const auto& p : letters[a]) differ += letters[b].count(p) == 0;
            for (const auto& p : letters[b]) differ += letters[a].count(p) == 0;
            const int least = LetterOrDigit(ca) && LetterOrDigit(cb) ? 2 : LetterOrDigit(ca) || LetterOrDigit(cb) ? 3 : 2;
            if (differ < least * kShapePixel)
                alike.push_back(std::string(1, char(ca)) + char(cb) + " by " + std::to_string(differ / kShapePixel));
        }
    EXPECT_TRUE(alike.empty()) << [&] {
        std::string all;
        for (const auto& pair : alike) all += pair + "\n";
        return all;
    }();
}

int Differing(const Ink& a, const Ink& b)
{
    int n = 0;
    for (const auto& p : a) n += b.count(p) == 0;
    for (const auto& p : b) n += a.count(p) == 0;
    return n;
}

// The letters a level name may hold: ASCII's and those of code page 1252 beyond it.
std::vector<int> NameLetters()
{
    std::vector<int> codes;
    for (int c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c) codes.push_back(c);
    for (int c : {0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F}) codes.push_back(c);
    for (int c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7) codes.push_back(c);
    return codes;
}

std::string Hex(int code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// Every letter a name may hold is drawn, in the editor's font and in each of the game's, and
// no two of them are drawn alike ("ö" is not "o", nor "ò" "ó").
TEST(GuiFont, EveryLetterANameMayHoldIsDrawnInEveryFont)
{
    const std::vector<int> codes = NameLetters();
    for (const char* name : {"GUI", "GUI.Default", "Bubble", "Numbers"}) {
        SCOPED_TRACE(name);
        const auto letters = DrawnLetters(name, codes);
        ASSERT_EQ(letters.size(), codes.size());
        std::vector<std::string> blank, alike;
        for (size_t a = 0; a < codes.size(); ++a) {
            if (letters[a].empty()) blank.push_back(Hex(codes[a]));
            for (size_t b = a + 1; b < codes.size(); ++b)
                if (letters[a] == letters[b]) alike.push_back(Hex(codes[a]) + " " + Hex(codes[b]));
        }
        auto join = [](const std::vector<std::string>& all) {
            std::string text;
            for (const auto& one : all) text += one + "\n";
            return text;
        };
        EXPECT_TRUE(blank.empty()) << join(blank);
        EXPECT_TRUE(alike.empty()) << join(alike);
    }
}

// A small letter as tall as its capital differs from it in four shape pixels at least in the
// editor's font, so that "local" does not read as "Local", nor "fill" as "Fill".
TEST(GuiFont, ASmallLetterAsTallAsItsCapitalIsPlainlyAnother)
{
    const std::string tall = "bdfhklt";
    std::vector<int> codes;
    for (char c : tall) codes.push_back(c), codes.push_back(c - 'a' + 'A');
    const auto letters = DrawnLetters("GUI", codes);
    for (size_t i = 0; i < tall.size(); ++i)
        EXPECT_GE(Differing(letters[2 * i], letters[2 * i + 1]), 4 * kShapePixel) << tall[i];
}

} // namespace
