// Drawing scripts of the title lettering, the HUD, the message frame, particles, backdrops,
// the four fonts and the window icon.
#include "tools/contentbuild/Content.h"
#include "tools/contentbuild/Palette.h"

#include <algorithm>
#include <cmath>

namespace contentbuild {
namespace {

float Max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }

Argb Mix(Argb a, Argb b, float t)
{
    auto ch = [&](int s) {
        float v = ((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t;
        return static_cast<Argb>(std::lround(std::clamp(v, 0.f, 255.f))) << s;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

// Big lettering: the letter shapes blown up, shaded top to bottom, with a drop shadow and outline.
Canvas Lettering(const GlyphSet& glyphs, const std::string& text, int scale, Argb top, Argb bottom, int canvasH, int baseY)
{
    int textW = TextWidth(glyphs, text, scale);
    Canvas ink(textW + 8, canvasH);
    DrawText(ink, glyphs, 3, baseY, text, pal::White, scale);
    Canvas out(ink.w, ink.h);
    Canvas shadow = ink.Shifted(3, 3);
    shadow.Replace(pal::White, pal::Outline);
    out.Blit(shadow, 0, 0);
    int inkH = glyphs.height * scale;
    for (int y = 0; y < ink.h; ++y)
        for (int x = 0; x < ink.w; ++x)
            if (ink.At(x, y)) {
                float t = std::clamp((y - baseY) / float(inkH - scale), 0.f, 1.f);
                Argb c = Mix(top, bottom, t);
                if ((y - baseY) % scale == 0 && !ink.At(x, y - 1)) c = pal::White;
                out.Set(x, y, c);
            }
    out.Outline(pal::Outline);
    return out;
}

Canvas MessagePiece(int col, int row)
{
    // The frame is drawn as one 96 x 96 panel and cut into nine 32 x 32 pieces.
    static Canvas panel = [] {
        Canvas p(96, 96);
        const Argb face = 0xE0182040, border = pal::GoldLight, inner = pal::GoldDark;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                float dx = Max3(6.f - x, 0.f, x - 89.f), dy = Max3(6.f - y, 0.f, y - 89.f);
                float d = std::hypot(dx, dy);
                if (d > 6.f) continue;
                bool edge = x < 3 || y < 3 || x > 92 || y > 92 || d > 3.5f;
                p.Set(x, y, face);
                if (d > 4.5f) p.Set(x, y, border);
                else if (edge) p.Set(x, y, inner);
            }
        for (int i = 0; i < 96; ++i) {
            p.Set(i, 2, border);
            p.Set(2, i, border);
            p.Set(i, 93, inner);
            p.Set(93, i, inner);
        }
        p.Fill(0, 0, 96, 2, 0);
        p.Fill(0, 0, 2, 96, 0);
        p.Fill(0, 94, 96, 2, 0);
        p.Fill(94, 0, 2, 96, 0);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                float dx = Max3(8.f - x, 0.f, x - 87.f), dy = Max3(8.f - y, 0.f, y - 87.f);
                if (std::hypot(dx, dy) > 6.5f) p.Set(x, y, 0);
            }
        return p;
    }();
    Canvas c(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) c.Set(x, y, panel.At(col * 32 + x, row * 32 + y));
    return c;
}

Canvas Heart(int w, int h)
{
    Canvas c(w, h);
    float r = w / 4.f;
    c.Ellipse(r + 0.5f, r + 1.f, r, r, pal::Red);
    c.Ellipse(w - r - 0.5f, r + 1.f, r, r, pal::Red);
    for (int y = static_cast<int>(r); y < h - 1; ++y) {
        float half = (w / 2.f) * (1.f - (y - r) / (h - 1 - r));
        c.Fill(static_cast<int>(std::lround(w / 2.f - half)), y, static_cast<int>(std::lround(half * 2)), 1, pal::Red);
    }
    c.Ellipse(r, r, r * 0.4f, r * 0.4f, pal::Pink);
    c.Outline(pal::Outline);
    return c;
}

Canvas Cloud(int size, Argb colour, int alpha, unsigned seed)
{
    Canvas c(size, size);
    float cx = size / 2.f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cx) / cx;
            if (d >= 1.f) continue;
            float a = (1.f - d) * (1.f - d) * alpha * (0.8f + 0.2f * (Hash(x, y, seed) % 5) / 4.f);
            c.Set(x, y, (static_cast<Argb>(a) << 24) | (colour & 0xFFFFFF));
        }
    return c;
}

// An opaque cloud: a row of puffs on a flat base, shaded underneath, width pixels wide.
Canvas SkyCloud(int width, unsigned seed)
{
    const Argb light = 0xFFF8FCFF, shade = 0xFFC8DCF0;
    const int h = 26, base = h - 1, puffs = std::max(2, width / 12);
    Canvas c(width + 8, h);
    for (int i = 0; i < puffs; ++i) {
        const float cx = 4 + (i + 0.5f) * width / puffs;
        const float r = 6.f + static_cast<float>(Hash(i, 5, seed) % 5) + (i == puffs / 2 ? 4.f : 0.f);
        c.Ellipse(cx, base - r * 0.5f, r, r, shade);
        c.Ellipse(cx - 1.f, base - r * 0.5f - 2.f, r - 1.f, r - 1.f, light);
    }
    c.Fill(0, base - 1, c.w, 2, shade);
    c.Fill(0, base - 1, 3, 2, 0);
    c.Fill(c.w - 3, base - 1, 3, 2, 0);
    return c;
}

Canvas Backdrop(int kind)
{
    const int S = 256;
    Canvas c(S, S);
    const Argb skies[3][2] = {{0xFF5AA0E8, 0xFFC8E8F8}, {0xFF2A2240, 0xFF43304E}, {0xFF0A1030, 0xFF3A3A7A}};
    for (int y = 0; y < S; ++y) c.Fill(0, y, S, 1, Mix(skies[kind][0], skies[kind][1], y / float(S)));
    if (kind == 0) { // hills and clouds
        const int clouds[4][3] = {{14, 30, 54}, {86, 58, 40}, {140, 22, 62}, {212, 50, 36}};
        for (int i = 0; i < 4; ++i) c.Blit(SkyCloud(clouds[i][2], i), clouds[i][0], clouds[i][1]);
        for (int x = 0; x < S; ++x) {
            int far = 150 + static_cast<int>(std::sin(x * 0.03) * 18 + std::sin(x * 0.071) * 8);
            int nearH = 190 + static_cast<int>(std::sin(x * 0.045 + 2) * 14);
            c.Fill(x, far, 1, S - far, 0xFF6AA87A);
            c.Fill(x, nearH, 1, S - nearH, 0xFF3E8A4A);
        }
    } else if (kind == 1) { // cave: hanging rock over a floor with glowing crystals
        const Argb rock = 0xFF100C1A, rim = 0xFF3E3052;
        for (int x = 0; x < S; ++x) {
            // Each hump of the sine is one stalactite, pointed where the sine crosses zero.
            const float tip = 1.f - static_cast<float>(std::fabs(std::sin(x * 0.07 + 1.6)));
            const float reach = 30.f + static_cast<float>(Hash(static_cast<int>((x * 0.07 + 1.6) / 3.14159 + 0.5), 0, 5) % 30);
            const int top = 22 + static_cast<int>(tip * tip * reach) + static_cast<int>(Hash(x, 0, 5) % 3);
            const int bottom = 206 + static_cast<int>(std::sin(x * 0.05) * 12);
            c.Fill(x, 0, 1, top, rock);
            c.Set(x, top - 1, rim);
            c.Fill(x, bottom, 1, S - bottom, rock);
            c.Set(x, bottom, rim);
        }
        for (int i = 0; i < 7; ++i) {
            const int x = 16 + i * 34 + static_cast<int>(Hash(i, 1, 7) % 14);
            const int floor = 206 + static_cast<int>(std::sin(x * 0.05) * 12) + 2;
            for (int k = 0; k < 3; ++k) { // a cluster of three upright shards
                const int sx = x + (k - 1) * 4, height = k == 1 ? 14 : 8;
                for (int y = 0; y < height; ++y) {
                    const int half = std::max(0, 2 - y * 3 / height);
                    c.Fill(sx - half, floor - y, 2 * half + 1, 1, pal::Crystal);
                    c.Set(sx + half, floor - y, pal::CrystalDark);
                }
            }
        }
    } else { // night: stars, moon and a castle line
        for (int i = 0; i < 90; ++i) c.Set(static_cast<int>(Hash(i, 3, 11) % S), static_cast<int>(Hash(i, 4, 11) % 170), i % 7 ? 0xFFA0A0C0 : pal::White);
        c.Ellipse(190.f, 50.f, 18.f, 18.f, 0xFFF0F0D0);
        c.Ellipse(198.f, 45.f, 15.f, 15.f, Mix(skies[2][0], skies[2][1], 45 / 256.f));
        for (int x = 0; x < S; ++x) {
            int h = 200 - ((x / 24) % 3 == 1 ? 40 : 0) - ((x % 24) < 6 && (x / 24) % 3 == 1 ? 8 : 0);
            c.Fill(x, h, 1, S - h, 0xFF12142A);
        }
        for (int i = 0; i < 6; ++i) c.Fill(36 + i * 72 % 230, 172, 3, 5, pal::GoldLight);
    }
    return c;
}

Canvas FontSquare(const GlyphSet& glyphs, int scaleX, int scaleY, bool bold)
{
    Canvas c(256, 256, kFontKey);
    for (const auto& [code, rows] : glyphs.glyphs) {
        int ox = (code % 16) * 16, oy = (code / 16) * 16;
        for (int y = 0; y < glyphs.height; ++y)
            for (int x = 0; x < glyphs.width; ++x)
                if (rows[y][x] == '#') // bold: one pixel wider, so the gaps of m and w stay open
                    c.Fill(ox + x * scaleX, oy + y * scaleY, scaleX + (bold ? 1 : 0), scaleY, pal::White);
    }
    return c;
}

// A font square whose white letters get a dark rim one pixel wide, in their gaps and holes too,
// so that they read over a white cloud as over a dark cave. The rim stays within each letter's
// own columns, so that no letter is measured wider and every text keeps its place; each letter
// moves one pixel down in its cell to make room above it (the last pixel row of a descender goes).
Canvas RimmedFontSquare(const Canvas& letters)
{
    constexpr Argb kRim = 0xE0101018;
    constexpr int kCell = 16;
    Canvas c(256, 256, kFontKey);
    for (int cy = 0; cy < 256; cy += kCell)
        for (int cx = 0; cx < 256; cx += kCell) {
            auto ink = [&](int x, int y) {
                return x >= 0 && y >= 1 && x < kCell && y < kCell && letters.At(cx + x, cy + y - 1) == pal::White;
            };
            int left = kCell, right = -1;
            for (int y = 0; y < kCell; ++y)
                for (int x = 0; x < kCell; ++x)
                    if (ink(x, y)) left = std::min(left, x), right = std::max(right, x);
            for (int y = 0; y < kCell; ++y)
                for (int x = left; x <= right; ++x) {
                    bool next = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) next = next || ink(x + dx, y + dy);
                    if (ink(x, y)) c.Set(cx + x, cy + y, pal::White);
                    else if (next) c.Set(cx + x, cy + y, kRim);
                }
        }
    return c;
}

// White letters with a dark rim, readable on a light sky as on a dark cave. The rim is half
// seen, so that black letters keep their shape; it stays within each letter's own columns and
// out of its holes (a gap with ink on both sides), so no letter gets wider or closes up. The
// letters are drawn twice as tall as their shapes, so that the narrow letters the editor's
// fields need still read at 640 x 480: shape row y (the first, always empty, left out) fills
// the cell's rows 2 (y - 1) and 2 (y - 1) + 1, so letter and rim keep within the 16-pixel cell.
Canvas OutlinedFontSquare(const GlyphSet& glyphs)
{
    constexpr Argb kRim = 0xA0101018;
    constexpr int kTall = 2;
    Canvas c(256, 256, kFontKey);
    for (const auto& [code, rows] : glyphs.glyphs) {
        const int ox = (code % 16) * 16, oy = (code / 16) * 16;
        for (int y = 1; y < glyphs.height; ++y)
            for (int x = 0; x < glyphs.width; ++x)
                if (rows[y][x] == '#') c.Fill(ox + x, oy + (y - 1) * kTall, 1, kTall, pal::White);
    }
    for (const auto& glyph : glyphs.glyphs) {
        const auto& rows = glyph.second;
        const int ox = (glyph.first % 16) * 16, oy = (glyph.first / 16) * 16;
        auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < glyphs.width && y < glyphs.height && rows[y][x] == '#'; };
        int left = glyphs.width, right = -1;
        for (int y = 0; y < glyphs.height; ++y)
            for (int x = 0; x < glyphs.width; ++x)
                if (ink(x, y)) left = std::min(left, x), right = std::max(right, x);
        for (int y = -1; y <= glyphs.height; ++y)
            for (int x = left; x <= right; ++x) {
                if (ink(x, y) || y < 1 || (y - 1) * kTall >= 16 || (ink(x - 1, y) && ink(x + 1, y)) ||
                    (ink(x, y - 1) && ink(x, y + 1)))
                    continue;
                bool next = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) next = next || ink(x + dx, y + dy);
                if (next) c.Fill(ox + x, oy + (y - 1) * kTall, 1, kTall, kRim);
            }
    }
    return c;
}

} // namespace

void MakeInterface(Content& content, const GlyphSet& glyphs)
{
    content.AddSection("Title.Ziz", "title", Lettering(glyphs, "ZIZ", 10, pal::GoldLight, pal::Orange, 84, 2));
    // The title screen draws "Title.Ziz" at (230, 145) and "Title.Wendrel" at (280, 130), over the
    // menu that starts at y 230: the smaller word stands right of ZIZ on its baseline.
    const Canvas word = Lettering(glyphs, "WENDREL", 4, pal::Crystal, pal::Blue, 98, 58);
    Canvas wendrel(138 + word.w, word.h);
    wendrel.Blit(word, 138, 0);
    content.AddSection("Title.Wendrel", "title", wendrel);

    {
        Canvas back(46, 34);
        back.Fill(2, 2, 42, 30, 0xC0182040);
        back.Fill(2, 2, 42, 1, pal::GoldLight);
        back.Fill(2, 31, 42, 1, pal::GoldDark);
        back.Fill(2, 2, 1, 30, pal::GoldLight);
        back.Fill(43, 2, 1, 30, pal::GoldDark);
        back.Ellipse(15.f, 16.f, 11.f, 11.f, 0xC03A2A50);
        back.Outline(pal::Outline);
        content.AddSection("GUI.Health.Back", "gui", back);
        content.AddSection("GUI.Health.Front", "gui", Heart(18, 16));
    }
    {
        Canvas bolt(16, 16);
        const int pts[][2] = {{10, 0}, {3, 9}, {7, 9}, {5, 15}, {13, 6}, {9, 6}, {11, 0}};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                bool inside = false;
                for (int i = 0, j = 6; i < 7; j = i++) {
                    float xi = pts[i][0], yi = pts[i][1], xj = pts[j][0], yj = pts[j][1];
                    if (((yi > y + .5f) != (yj > y + .5f)) && (x + .5f < (xj - xi) * (y + .5f - yi) / (yj - yi) + xi)) inside = !inside;
                }
                if (inside) bolt.Set(x, y, y < 8 ? pal::GoldLight : pal::Gold);
            }
        bolt.Outline(pal::Outline);
        content.AddSection("Bolt.1", "gui", bolt);
    }
    const char* pieces[3][3] = {{"Message.LO", "Message.O", "Message.RO"}, {"Message.L", "Message.C", "Message.R"}, {"Message.LU", "Message.U", "Message.RU"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) content.AddSection(pieces[r][c], "gui", MessagePiece(c, r));

    {
        Canvas wood(6, 5);
        wood.Fill(0, 1, 6, 3, pal::Wood);
        wood.Fill(0, 1, 6, 1, pal::WoodLight);
        wood.Set(5, 0, pal::Wood);
        wood.Set(0, 4, pal::WoodDark);
        wood.Fill(1, 3, 4, 1, pal::WoodDark);
        content.AddSection("BrokenWood.1", "gui", wood);
    }
    content.AddSection("FX.Dust", "gui", Cloud(16, pal::SandLight, 230, 1));
    content.AddSection("Particle.Smoke", "gui", Cloud(16, 0xFFB0B0B8, 255, 2));

    content.images.push_back({"Back.Hills", Backdrop(0)});
    content.images.push_back({"Back.Cave", Backdrop(1)});
    content.images.push_back({"Back.Night", Backdrop(2)});

    // Window icon: the ninja's masked face on a round badge.
    Canvas icon(32, 32, 0xFF000000);
    icon.Ellipse(16.f, 16.f, 15.f, 15.f, pal::GoldDark);
    icon.Ellipse(16.f, 16.f, 13.f, 13.f, pal::Suit);
    icon.Fill(5, 11, 22, 4, pal::Red);
    icon.Fill(8, 16, 16, 5, pal::Skin);
    icon.Fill(11, 17, 3, 3, pal::White);
    icon.Fill(18, 17, 3, 3, pal::White);
    icon.Fill(12, 18, 2, 2, pal::Outline);
    icon.Fill(19, 18, 2, 2, pal::Outline);
    icon.Line(26, 13, 30, 9, pal::Red);
    icon.Line(26, 14, 31, 12, pal::Red);
    content.icon = icon;
}

void MakeFonts(Content& content, const GlyphSet& glyphs, const GlyphSet& small)
{
    // All four hold every printable character, white on a black key, 16 x 16 cells from code 0.
    content.fonts.push_back({"Numbers", RimmedFontSquare(FontSquare(glyphs, 2, 2, true))});
    content.fonts.push_back({"Bubble", FontSquare(glyphs, 2, 2, false)});
    content.fonts.push_back({"GUI", OutlinedFontSquare(small)});
    content.fonts.push_back({"GUI.Default", FontSquare(glyphs, 1, 2, false)});
}

} // namespace contentbuild
