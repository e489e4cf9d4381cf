// The layer's own bitmap font: 5 by 8 pixel glyphs in 6 by 10 pixel cells.
#pragma once
#include <cstdint>

namespace winapi::detail {

constexpr int kFontAdvance = 6;
constexpr int kFontLineHeight = 10;
constexpr int kFontGlyphRows = 8;

// The rows of a code page 1252 character, top first; bit 4 is the leftmost pixel.
const std::uint8_t* GlyphRows(unsigned char c);

} // namespace winapi::detail
