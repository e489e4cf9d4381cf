// Device contexts and graphics objects behind HDC and HGDIOBJ.
#pragma once
#include "winapi/gdi.h"
#include "winapi/types.h"

#include <cstdint>
#include <vector>

namespace winapi::detail {

enum class GdiKind { Brush, Pen, Font, Bitmap, Region, Palette };

struct GdiObject {
    GdiKind kind;
    bool stock = false;
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
};

struct Brush : GdiObject {
    COLORREF color = 0;
    bool hollow = false;
    Brush() : GdiObject(GdiKind::Brush) {}
};

struct Pen : GdiObject {
    COLORREF color = 0;
    bool hollow = false;
    Pen() : GdiObject(GdiKind::Pen) {}
};

struct Font : GdiObject {
    Font() : GdiObject(GdiKind::Font) {}
};

// A bitmap in the layout of a device-independent bitmap: rows padded to 4 bytes.
struct Bitmap : GdiObject {
    int width = 0, height = 0;
    int bpp = 32;
    bool topDown = true;
    DWORD compression = 0; // BI_RGB or BI_BITFIELDS
    DWORD masks[3] = {0, 0, 0};
    bool dibSection = false;
    std::vector<RGBQUAD> palette;
    std::vector<std::uint8_t> bits;
    int selectedCount = 0;
    Bitmap() : GdiObject(GdiKind::Bitmap) {}

    int Stride() const { return ((width * bpp + 31) / 32) * 4; }
    std::uint8_t* Row(int y) { return bits.data() + static_cast<std::size_t>(topDown ? y : height - 1 - y) * Stride(); }
    const std::uint8_t* Row(int y) const
    {
        return bits.data() + static_cast<std::size_t>(topDown ? y : height - 1 - y) * Stride();
    }
    // Pixels as 0x00RRGGBB; coordinates must be inside.
    std::uint32_t Get(int x, int y) const;
    void Set(int x, int y, std::uint32_t rgb);
};

struct Region : GdiObject {
    std::vector<RECT> rects;
    Region() : GdiObject(GdiKind::Region) {}
};

GdiObject* FindGdi(HGDIOBJ h);
template <class T> T* FindGdiOf(HGDIOBJ h, GdiKind k)
{
    GdiObject* o = FindGdi(h);
    return (o && o->kind == k) ? static_cast<T*>(o) : nullptr;
}
HGDIOBJ AddGdi(GdiObject* o);
Bitmap* NewBitmap(int width, int height, int bpp);
// A copy of a bitmap, or a new one scaled to the given size.
Bitmap* CopyBitmap(const Bitmap& source, int width, int height);

} // namespace winapi::detail
