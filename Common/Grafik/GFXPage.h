// Drawing surface whose memory belongs to someone else (a screen or back buffer).
#pragma once
#include "foundation/String.h"

namespace Kelb::Graphic {

class Palette;

class GFXPage {
public:
    // The owner's format code that also selects depth 15.
    static constexpr u32 kFormat555 = 0x40000000;

    GFXPage();
    virtual ~GFXPage();

    // Hooks a derived page supplies; empty here.
    virtual void SetUserValue(u32 value);
    virtual void GetPalette(Palette& palette);
    virtual void Lock();
    virtual void Unlock();

    // Forgets pixels, size and clip (never frees the pixels); true.
    bool Clear();
    // Size and depth; pitch from the depth rounded up to 4 bytes; clip = whole page.
    bool SetMode(i32 width, i32 height, u32 depth);
    void SetPixels(u8* pixels) { m_pixels = pixels; }
    void SetPitch(i32 pitch) { m_pitch = pitch; }
    void SetOrigin(i32 x, i32 y)
    {
        m_originX = x;
        m_originY = y;
    }
    void SetFormatCode(u32 code);
    // All four -1: the whole page; otherwise ordered and clamped into the page.
    void SetClipRect(i32 left, i32 top, i32 right, i32 bottom);

    u8* Pixels() const { return m_pixels; }
    u32 Depth() const { return m_depth; }
    i32 Width() const { return m_width; }
    i32 Height() const { return m_height; }
    i32 Pitch() const { return m_pitch; }
    i32 OriginX() const { return m_originX; }
    i32 OriginY() const { return m_originY; }
    u32 FormatCode() const { return m_formatCode; }
    i32 ClipLeft() const { return m_clipLeft; }
    i32 ClipTop() const { return m_clipTop; }
    i32 ClipRight() const { return m_clipRight; }
    i32 ClipBottom() const { return m_clipBottom; }

    // Stores a native value; page-relative unless absolute; nothing outside the clip rectangle.
    void PutPixel(i32 x, i32 y, u32 value, bool absolute = false);
    // Stored value at a page-relative point; 0 outside the page.
    u32 GetPixel(i32 x, i32 y) const;
    void HLine(i32 x1, i32 x2, i32 y, u32 value, bool absolute = false);
    void FillRect(i32 x1, i32 y1, i32 x2, i32 y2, u32 value, bool absolute = false);
    void Line(i32 x1, i32 y1, i32 x2, i32 y2, u32 value, bool absolute = false);
    void Rectangle(i32 x1, i32 y1, i32 x2, i32 y2, u32 value);
    // Halves every channel of a 15- or 16-bit pixel.
    void HalvePixel(i32 x, i32 y);
    // Darkens a 15- or 16-bit pixel by steps of 64 (64 and more: black).
    void DarkenPixel(i32 x, i32 y, u32 steps);
    u32 ColorToNative(u32 colour) const;
    u32 MakeColor(u32 red, u32 green, u32 blue, u32 alpha) const;
    u32 MakeColorRaw(u32 red, u32 green, u32 blue, u32 alpha) const;
    // Clip outcode: 1 below the bottom, 2 above the top, 8 right, 4 left (absolute point).
    u32 Outcode(i32 x, i32 y) const;

private:
    bool InClip(i32 x, i32 y) const
    {
        return x >= m_clipLeft && x <= m_clipRight && y >= m_clipTop && y <= m_clipBottom;
    }
    bool InPage(i32 x, i32 y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    u8* Row(i32 y) const { return m_pixels + static_cast<i64>(y) * m_pitch; }
    // Absolute span, already ordered and clipped, of at least two pixels.
    bool FillSpan(i32 x1, i32 x2, i32 y, u32 value);
    void Reset();

    u8* m_pixels = nullptr;
    i32 m_originX = 0;
    i32 m_originY = 0;
    u8 m_depth = 0;
    u32 m_formatCode = 0;
    i32 m_width = 0;
    i32 m_height = 0;
    i32 m_pitch = 0;
    i32 m_clipLeft = 0;
    i32 m_clipTop = 0;
    i32 m_clipRight = 0;
    i32 m_clipBottom = 0;
};

} // namespace Kelb::Graphic
