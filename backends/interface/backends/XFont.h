// Font interfaces: IFont measures text, XFont also loads letters and draws them.
#pragma once
#include "backends/XTextureSection.h"
#include "foundation/String.h"
#include "math/Vector.h"

namespace Kelb::Graphic {
class ImageData;
}

namespace Interface {

class IFont {
public:
    // Width of the text in pixels.
    virtual i32 StringLength(const Kelb::String& text) { return 0; }
    // Height of the text in pixels.
    virtual i32 StringHeight(const Kelb::String& text) { return 0; }
    // Gap between two letters.
    virtual i32 LetterSpacing() { return 0; }
    virtual ~IFont() = default;
};

} // namespace Interface

class XFont : public Interface::IFont {
public:
    enum : u32 {
        kPreferOneBitAlpha = 0x2,
        kSourceHasAlpha = 0x4,
        kFromSquare = 0x10,
        kSquareFromCodeZero = 0x20,
    };

    // Null text gives 0.
    virtual i32 TextLength(const char* text) = 0;
    // Null asks for the line height.
    virtual i32 TextHeight(const char* text) = 0;
    virtual void Reload() = 0;
    virtual void ClearLetters() = 0;
    virtual bool Load(const Kelb::String& path, u32 flags, u32 colourKey) = 0;
    virtual bool Load(const char* path, u32 flags, u32 colourKey) = 0;
    virtual bool LoadFontSquare(const Kelb::String& path, u32 flags, u32 colourKey) = 0;
    virtual bool LoadFontSquare(const char* path, u32 flags, u32 colourKey) = 0;
    // Cuts 16 columns of letters out of the image, which the texture shows.
    virtual void BuildLettersFromGrid(u32 flags, XTexture* texture, const Kelb::Graphic::ImageData* image) = 0;
    virtual void Hook() = 0;
    // Draws one letter scaled, with four corner colours; returns the drawn width.
    virtual f32 DrawLetterScaled(f32 x, f32 y, u8 code, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2,
                                 u32 colour3, u32 colour4, u32 flags) = 0;
    virtual i32 DrawLetter(i32 x, i32 y, u8 code, u32 colour, u32 flags) = 0;
    virtual void DrawTextScaled(i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY, u32 colour1,
                                u32 colour2, u32 colour3, u32 colour4, u32 flags) = 0;
    virtual void DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags) = 0;
    // Draws at a world point; scale holds x and y scale.
    virtual void DrawText3D(const vector3& position, const Kelb::String& text, const f32 scale[2], u32 colour) = 0;
};
