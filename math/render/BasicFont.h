// The engine's bitmap font: letters are sections of 256 x 256 textures, loaded from a font
// file or cut from a square image of 16 x 16 letter cells.
#pragma once
#include <map>
#include <memory>

#include "backends/XRenderer.h"
#include "foundation/Service.h"

class XBasicFont : public XFont {
public:
    struct Letter {
        XTextureSection section;
        i32 trim = 0; // empty columns cut from the left of the grid cell
    };

    XBasicFont(XRenderer* renderer, Kelb::IEnvironment* environment);
    ~XBasicFont() override;

    i32 StringLength(const Kelb::String& text) override;
    i32 StringHeight(const Kelb::String& text) override;
    i32 LetterSpacing() override { return 2; }
    i32 TextLength(const char* text) override;
    i32 TextHeight(const char* text) override;
    void Reload() override;
    void ClearLetters() override;
    bool Load(const Kelb::String& path, u32 flags, u32 colourKey) override;
    bool Load(const char* path, u32 flags, u32 colourKey) override;
    bool LoadFontSquare(const Kelb::String& path, u32 flags, u32 colourKey) override;
    bool LoadFontSquare(const char* path, u32 flags, u32 colourKey) override;
    void BuildLettersFromGrid(u32 flags, XTexture* texture, const Kelb::Graphic::ImageData* image) override;
    void Hook() override {}
    f32 DrawLetterScaled(f32 x, f32 y, u8 code, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2, u32 colour3,
                         u32 colour4, u32 flags) override;
    i32 DrawLetter(i32 x, i32 y, u8 code, u32 colour, u32 flags) override;
    void DrawTextScaled(i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2,
                        u32 colour3, u32 colour4, u32 flags) override;
    void DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags) override;
    void DrawText3D(const vector3& position, const Kelb::String& text, const f32 scale[2], u32 colour) override;

    const Letter* FindLetter(u8 code) const;
    const Kelb::String& FileName() const { return m_fileName; }
    u32 LoadFlags() const { return m_loadFlags; }
    i32 CellWidth() const { return m_cellWidth; }
    i32 CellHeight() const { return m_cellHeight; }
    bool HasLetters() const { return !m_letters.empty(); }
    // The renderer the letters are drawn with.
    XRenderer* Renderer() const { return m_renderer; }
    // Changes with every change of the letters; no two fonts' versions are ever the same.
    u64 Version() const { return m_version; }

private:
    void SetLetter(u8 code, const Letter& letter);

    XRenderer* m_renderer;
    Kelb::IEnvironment* m_environment;
    std::map<u8, std::unique_ptr<Letter>> m_letters;
    // The letters by code, made again from m_letters after each change.
    mutable const Letter* m_table[256] = {};
    mutable bool m_tableValid = false;
    Kelb::String m_fileName;
    i32 m_cellWidth = 0;
    i32 m_cellHeight = 0;
    u32 m_loadFlags = 0;
    u32 m_colourKey = 0;
    u64 m_version;
};
