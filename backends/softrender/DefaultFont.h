// The renderer's built-in font: 5 x 9 pixel letters of its own design on one texture.
#pragma once
#include <array>

#include "backends/XRenderer.h"

namespace SoftRender {

// A font whose letters come from Build alone: the loading calls below refuse with false, and
// reloading, clearing or building from a grid does nothing, so none of them can disturb the
// letters already made.
class DefaultFont : public XFont {
public:
    static constexpr i32 kLetterWidth = 5;
    static constexpr i32 kLetterHeight = 9;
    static constexpr i32 kSpacing = 1;

    // Only keeps the pointer. Until Build has run there is no texture and HasLetter answers false
    // for every code.
    explicit DefaultFont(XRenderer* renderer) : m_renderer(renderer) {}
    ~DefaultFont() override;

    // Makes the letter texture; false when the renderer cannot.
    bool Build();

    i32 StringLength(const Kelb::String& text) override;
    i32 StringHeight(const Kelb::String& text) override;
    i32 LetterSpacing() override { return kSpacing; }
    i32 TextLength(const char* text) override;
    i32 TextHeight(const char* text) override;
    void Reload() override {}
    void ClearLetters() override {}
    // Refuses without looking at its arguments, as do the other three loaders, so a caller must be
    // ready for false.
    bool Load(const Kelb::String&, u32, u32) override { return false; }
    bool Load(const char*, u32, u32) override { return false; }
    bool LoadFontSquare(const Kelb::String&, u32, u32) override { return false; }
    bool LoadFontSquare(const char*, u32, u32) override { return false; }
    void BuildLettersFromGrid(u32, XTexture*, const Kelb::Graphic::ImageData*) override {}
    void Hook() override {}
    f32 DrawLetterScaled(f32 x, f32 y, u8 code, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2, u32 colour3,
                         u32 colour4, u32 flags) override;
    i32 DrawLetter(i32 x, i32 y, u8 code, u32 colour, u32 flags) override;
    void DrawTextScaled(i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2,
                        u32 colour3, u32 colour4, u32 flags) override;
    void DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags) override;
    void DrawText3D(const vector3& position, const Kelb::String& text, const f32 scale[2], u32 colour) override;

    // A u8 code cannot exceed 255, so it always falls inside the 256 entries and needs no range
    // check.
    bool HasLetter(u8 code) const { return m_has[code]; }

private:
    XRenderer* m_renderer;
    XTexture* m_texture = nullptr;
    // Indexed by letter code like m_sections, and all false at the start.
    std::array<bool, 256> m_has{};
    std::array<XTextureSection, 256> m_sections{};
};

} // namespace SoftRender
