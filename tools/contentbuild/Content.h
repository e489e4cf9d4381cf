// The content tool's picture model: canvases, the sections and animations made from the
// text sources and drawing scripts, and the letter shapes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace contentbuild {

using Argb = std::uint32_t;

// A rectangle of 0xAARRGGBB pixels; writes outside it are dropped.
struct Canvas {
    int w = 0, h = 0;
    std::vector<Argb> px;

    Canvas() = default;
    Canvas(int width, int height, Argb fill = 0);
    bool Empty() const { return w <= 0 || h <= 0; }
    Argb At(int x, int y) const;
    void Set(int x, int y, Argb c);
    void Fill(int x, int y, int width, int height, Argb c);
    void Line(int x0, int y0, int x1, int y1, Argb c);
    void Ellipse(float cx, float cy, float rx, float ry, Argb c);
    void Ring(float cx, float cy, float r0, float r1, Argb c);
    // Copies src to (x, y); transparent source pixels leave the target alone.
    void Blit(const Canvas& src, int x, int y, int scale = 1);
    Canvas FlippedH() const;
    Canvas FlippedV() const;
    Canvas RotatedCW() const;
    Canvas Shifted(int dx, int dy) const;
    // Paints c on every transparent pixel next to an opaque one.
    void Outline(Argb c);
    // Replaces one colour by another.
    void Replace(Argb from, Argb to);
};

struct Frame {
    std::string section;
    Canvas image;
    float length = 100.0f;
};

struct Animation {
    std::string name;
    std::vector<Frame> frames;
};

struct Section {
    std::string name;
    std::string sheet;
    Canvas image;
};

// The background of the font images and the font assets' "ColorKey": letter widths are found
// by comparing pixels with it, so the background is exactly this colour, opaque.
constexpr Argb kFontKey = 0xFF000000;

struct FontImage {
    std::string name;
    Canvas image; // 16 x 16 cells, codes from 0, kFontKey background
};

struct Content {
    std::vector<Section> sections;
    std::vector<Animation> animations;
    std::vector<FontImage> fonts;
    std::vector<std::pair<std::string, Canvas>> images; // whole images of their own (backdrops)
    Canvas icon;

    void AddSection(const std::string& name, const std::string& sheet, Canvas image);
    // Frames are named NAME.1, NAME.2, ...
    void AddAnimation(const std::string& name, const std::vector<Canvas>& frames, float length);
    const Animation* FindAnimation(const std::string& name) const;
};

// Letter shapes: code -> rows of '#' and '.'. Marks (accents) of the same width, drawn over
// column 2, make the composed letters of code page 1252: two rows above a letter (one, "high",
// over a letter that leaves room for no more), one row below it (row 7).
struct GlyphSet {
    std::map<int, std::vector<std::string>> glyphs;
    std::map<std::string, std::vector<std::string>> above, high, below;
    // The first row the font draws (a mark never goes higher).
    int firstRow = 0;
    int width = 5, height = 8;
};

bool LoadSprites(const std::string& path, Content& out, std::string& error);
bool LoadGlyphs(const std::string& path, GlyphSet& out, std::string& error);
// Adds the letters that a composition file ("0xC0 A grave" a line) makes from a base letter and
// a mark, where the set has no letter of that code of its own.
bool ComposeLetters(const std::string& path, GlyphSet& set, std::string& error);

// Text in the plain letter shapes; returns the width drawn.
int DrawText(Canvas& target, const GlyphSet& glyphs, int x, int y, const std::string& text, Argb c, int scale = 1);
int TextWidth(const GlyphSet& glyphs, const std::string& text, int scale = 1);

// A synthesised sound effect: 16-bit mono samples.
struct SoundEffect {
    std::string name;
    int rate = 44100;
    std::vector<std::int16_t> samples;
};

// Synthesises the sound that a source file describes (format in Sounds.cpp).
bool MakeSound(const std::string& path, SoundEffect& out, std::string& error);
bool SaveWav(const SoundEffect& sound, const std::string& path);
// The file name a music source renders to (its "name" line).
bool ReadMusicName(const std::string& path, std::string& name, std::string& error);

// Drawing scripts.
void MakeTiles(Content& content);
void MakeCreatures(Content& content);
void MakeItems(Content& content);
void MakeInterface(Content& content, const GlyphSet& glyphs);
// The fonts; the GUI's own from the small letters, which fit the editor's narrow labels.
void MakeFonts(Content& content, const GlyphSet& glyphs, const GlyphSet& small);

} // namespace contentbuild
