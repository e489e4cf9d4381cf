/*
 * Draws points, spans, lines and rectangles into pixel memory that it never allocates or frees.
 * SetMode fixes size, depth, pitch and clip; SetPixels supplies the memory, and without it drawing
 * does nothing. The drawing calls turn page-relative points into absolute ones by adding the
 * origin once, then pass absolute points down to HLine, FillSpan and PutPixel. Colours are native
 * values for the current depth, which ColorToNative, MakeColor and MakeColorRaw build for 15 bits
 * and up.
 */
#include "Common/Grafik/GFXPage.h"

#include "Common/Grafik/ColorMath.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/PixelAccess.h"

#include <algorithm>
#include <utility>

namespace Kelb::Graphic {

GFXPage::GFXPage() = default;

GFXPage::~GFXPage()
{
    Reset();
}

void GFXPage::SetUserValue(u32) {}
void GFXPage::GetPalette(Palette&) {}
void GFXPage::Lock() {}
void GFXPage::Unlock() {}

void GFXPage::Reset()
{
    m_pixels = nullptr;
    m_originX = m_originY = 0;
    m_depth = 0;
    m_formatCode = 0;
    m_width = m_height = m_pitch = 0;
    // This clip still contains the point (0,0); it is the zero width and height that make InPage
    // refuse it.
    m_clipLeft = m_clipTop = m_clipRight = m_clipBottom = 0;
}

bool GFXPage::Clear()
{
    Reset();
    return true;
}

// Replaces pitch and clip, so SetPitch and SetClipRect belong after it. Negative sizes become 0,
// which gives a clip ending at -1 that contains no point. A line of 15 bytes gets a pitch of 16;
// the cap is the largest multiple of 4 an i32 holds. If LineBytes returns a negative value, the
// old pitch stays.
bool GFXPage::SetMode(i32 width, i32 height, u32 depth)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_depth = static_cast<u8>(depth);
    const i64 line = Pixels::LineBytes(depth, m_width);
    if (line >= 0)
        m_pitch = static_cast<i32>(std::min<i64>((line + 3) & ~i64(3), 0x7FFFFFFC));
    m_clipLeft = 0;
    m_clipTop = 0;
    m_clipRight = m_width - 1;
    m_clipBottom = m_height - 1;
    return true;
}

// Call it after SetMode, which would overwrite the depth again. Depths 15 and 16 both store two
// bytes a pixel, so a pitch made for 16 still fits.
void GFXPage::SetFormatCode(u32 code)
{
    m_formatCode = code;
    if (code == kFormat555)
        m_depth = 15;
}

void GFXPage::SetClipRect(i32 left, i32 top, i32 right, i32 bottom)
{
    if (left == -1 && top == -1 && right == -1 && bottom == -1) {
        m_clipLeft = 0;
        m_clipTop = 0;
        m_clipRight = m_width - 1;
        m_clipBottom = m_height - 1;
        return;
    }
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // std::clamp needs ordered bounds, hence the floor of 0 on an empty page. The clip is then the
    // single point (0,0), which HLine hands to PutPixel, where InPage drops it.
    const i32 maxX = std::max(m_width - 1, 0), maxY = std::max(m_height - 1, 0);
    m_clipLeft = std::clamp(left, 0, maxX);
    m_clipRight = std::clamp(right, 0, maxX);
    m_clipTop = std::clamp(top, 0, maxY);
    m_clipBottom = std::clamp(bottom, 0, maxY);
}

void GFXPage::PutPixel(i32 x, i32 y, u32 value, bool absolute)
{
    if (!absolute) {
        x += m_originX;
        y += m_originY;
    }
    if (!m_pixels || !InClip(x, y) || !InPage(x, y))
        return;
    switch (m_depth) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: Pixels::Write(Row(y), x, m_depth, value); break;
    default: Log("GFXPage::PutPixel unsupported depth %d\n", m_depth); break;
    }
}

// Reading ignores the clip rectangle; only the page bounds count.
u32 GFXPage::GetPixel(i32 x, i32 y) const
{
    x += m_originX;
    y += m_originY;
    if (!m_pixels || !InPage(x, y))
        return 0;
    switch (m_depth) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: return Pixels::Read(Row(y), x, m_depth);
    default: Log("GFXPage::GetPixel unsupported depth %d\n", m_depth); return 0;
    }
}

// Does no bounds test of its own and relies on HLine for that. False means the depth has no case
// here.
bool GFXPage::FillSpan(i32 x1, i32 x2, i32 y, u32 value)
{
    u8* row = Row(y);
    const i64 n = i64(x2) - x1 + 1;
    switch (m_depth) {
    case 8: std::memset(row + x1, static_cast<u8>(value), static_cast<size_t>(n)); return true;
    case 15:
    case 16:
        for (i64 i = 0; i < n; ++i)
            Pixels::Store16(row + 2 * (x1 + i), value);
        return true;
    case 24:
        for (i64 i = 0; i < n; ++i)
            Pixels::Store24(row + 3 * (x1 + i), value);
        return true;
    case 32:
        for (i64 i = 0; i < n; ++i)
            Pixels::Store32(row + 4 * (x1 + i), value);
        return true;
    // Single pixels up to a byte boundary, then whole bytes, then the rest. From 3 to 20: pixels 3
    // to 7 singly, byte 1 for 8 to 15, pixels 16 to 20 singly.
    case 1: {
        i32 x = x1;
        for (; x <= x2 && (x & 7); ++x)
            PutPixel(x, y, value, true);
        for (; x + 7 <= x2; x += 8)
            row[x >> 3] = (value & 1) ? 0xFF : 0x00;
        for (; x <= x2; ++x)
            PutPixel(x, y, value, true);
        return true;
    }
    // Two pixels share a byte, so an odd start and a leftover last pixel go through PutPixel,
    // which keeps the neighbour. Multiplying by 17 doubles the nibble: 0xA * 17 = 0xAA.
    case 4: {
        i32 x = x1;
        if (x & 1)
            PutPixel(x++, y, value, true);
        for (; x + 1 <= x2; x += 2)
            row[x >> 1] = static_cast<u8>((value & 0x0F) * 17);
        if (x <= x2)
            PutPixel(x, y, value, true);
        return true;
    }
    default: return false;
    }
}

void GFXPage::HLine(i32 x1, i32 x2, i32 y, u32 value, bool absolute)
{
    if (!absolute) {
        x1 += m_originX;
        x2 += m_originX;
        y += m_originY;
    }
    if (x1 > x2)
        std::swap(x1, x2);
    if (!m_pixels || y < m_clipTop || y > m_clipBottom || x2 < m_clipLeft || x1 > m_clipRight)
        return;
    x1 = std::max(x1, m_clipLeft);
    x2 = std::min(x2, m_clipRight);
    // FillSpan expects at least two pixels, so a single one takes the checked path.
    if (x1 == x2) {
        PutPixel(x1, y, value, true);
        return;
    }
    if (!FillSpan(x1, x2, y, value))
        Log("GFXPage::HLine unsupported depth %d\n", m_depth);
}

void GFXPage::FillRect(i32 x1, i32 y1, i32 x2, i32 y2, u32 value, bool absolute)
{
    if (!absolute) {
        x1 += m_originX;
        x2 += m_originX;
        y1 += m_originY;
        y2 += m_originY;
    }
    if (y1 > y2)
        std::swap(y1, y2);
    // Tested once up front, so an unsupported depth logs one line rather than one for every row.
    // Depth 2 is named because FillSpan has no case for it.
    if (!Pixels::Known(m_depth) || m_depth == 2) {
        Log("GFXPage::HLine unsupported depth %d\n", m_depth);
        return;
    }
    y1 = std::max(y1, m_clipTop);
    y2 = std::min(y2, m_clipBottom);
    for (i32 y = y1; y <= y2; ++y)
        HLine(x1, x2, y, value, true);
}

u32 GFXPage::Outcode(i32 x, i32 y) const
{
    u32 code = 0;
    if (y > m_clipBottom)
        code |= 1;
    else if (y < m_clipTop)
        code |= 2;
    if (x > m_clipRight)
        code |= 8;
    else if (x < m_clipLeft)
        code |= 4;
    return code;
}

void GFXPage::Line(i32 x1, i32 y1, i32 x2, i32 y2, u32 value, bool absolute)
{
    if (!absolute) {
        x1 += m_originX;
        x2 += m_originX;
        y1 += m_originY;
        y2 += m_originY;
    }
    // Cohen-Sutherland: move outside ends onto the bound they cross.
    for (int round = 0;; ++round) {
        const u32 c1 = Outcode(x1, y1), c2 = Outcode(x2, y2);
        if (!(c1 | c2))
            break;
        // A shared bit means both ends lie beyond the same side, so nothing is visible. The round
        // limit ends the loop whatever the rounding of the divisions does.
        if ((c1 & c2) || round >= 8)
            return;
        const u32 c = c1 ? c1 : c2;
        i64 x = 0, y = 0;
        // Two i32 ends can lie further apart than an i32 holds, hence 64 bits. The divisor is
        // never 0: only one end is beyond the chosen side, so the ends differ on that axis. With
        // the right bound at 99, a line from (0,0) to (199,100) gets the new end x = 99, y = 100 *
        // 99 / 199 = 49.
        const i64 dx = i64(x2) - x1, dy = i64(y2) - y1;
        if (c & 1) {
            y = m_clipBottom;
            x = x1 + dx * (y - y1) / dy;
        } else if (c & 2) {
            y = m_clipTop;
            x = x1 + dx * (y - y1) / dy;
        } else if (c & 8) {
            x = m_clipRight;
            y = y1 + dy * (x - x1) / dx;
        } else {
            x = m_clipLeft;
            y = y1 + dy * (x - x1) / dx;
        }
        if (c == c1) {
            x1 = static_cast<i32>(x);
            y1 = static_cast<i32>(y);
        } else {
            x2 = static_cast<i32>(x);
            y2 = static_cast<i32>(y);
        }
    }
    Pixels::Bresenham(x1, y1, x2, y2, [&](i32 x, i32 y) { PutPixel(x, y, value, true); });
}

void GFXPage::Rectangle(i32 x1, i32 y1, i32 x2, i32 y2, u32 value)
{
    // The origin is added here once; the calls below pass absolute = true so that it is not added
    // again.
    x1 += m_originX;
    x2 += m_originX;
    y1 += m_originY;
    y2 += m_originY;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    HLine(x1, x2, y1, value, true);
    HLine(x1, x2, y2, value, true);
    Line(x1, y1, x1, y2, value, true);
    Line(x2, y1, x2, y2, value, true);
}

void GFXPage::HalvePixel(i32 x, i32 y)
{
    x += m_originX;
    y += m_originY;
    if (!m_pixels || !InPage(x, y))
        return;
    u8* p = Row(y) + 2 * i64(x);
    // The shift drops each channel's lowest bit into the top of the channel below, and the mask
    // clears those bits. At depth 15, 0x7FFF becomes 0x3DEF: each channel goes from 31 to 15. The
    // clip is not consulted.
    if (m_depth == 15)
        Pixels::Store16(p, (Pixels::Load16(p) >> 1) & 0x3DEF);
    else if (m_depth == 16)
        Pixels::Store16(p, (Pixels::Load16(p) >> 1) & 0x7BEF);
}

void GFXPage::DarkenPixel(i32 x, i32 y, u32 steps)
{
    x += m_originX;
    y += m_originY;
    if (!m_pixels || !InPage(x, y) || (m_depth != 15 && m_depth != 16))
        return;
    // Each channel is multiplied by keep / 64 and rounded down: 16 steps keep 48, so red 31
    // becomes 31 * 48 / 64 = 23.
    const u32 keep = 64 - std::min<u32>(steps, 64);
    const u32 redShift = m_depth == 16 ? 11 : 10, greenMask = m_depth == 16 ? 0x3F : 0x1F;
    u8* p = Row(y) + 2 * i64(x);
    const u32 v = Pixels::Load16(p);
    const u32 r = ((v >> redShift) & 0x1F) * keep / 64, g = ((v >> 5) & greenMask) * keep / 64, b = (v & 0x1F) * keep / 64;
    Pixels::Store16(p, r << redShift | g << 5 | b);
}

u32 GFXPage::ColorToNative(u32 c) const
{
    switch (m_depth) {
    case 15: return To555(c);
    case 16: return To565(c);
    case 24:
    case 32: return c;
    default: return 0;
    }
}

// Takes 8-bit channels and drops the low bits the depth cannot hold. At depth 16, (255, 128, 8)
// becomes 31, 32, 1, packed as 0xFC01. Alpha counts only at depth 32.
u32 GFXPage::MakeColor(u32 r, u32 g, u32 b, u32 a) const
{
    r &= 0xFF;
    g &= 0xFF;
    b &= 0xFF;
    switch (m_depth) {
    case 15: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case 24: return r << 16 | g << 8 | b;
    case 32: return (a & 0xFF) << 24 | r << 16 | g << 8 | b;
    default: return 0;
    }
}

// At depths 15 and 16 the channels are already in native range, 0 to 31 or 63, and are packed
// without scaling.
u32 GFXPage::MakeColorRaw(u32 r, u32 g, u32 b, u32 a) const
{
    switch (m_depth) {
    case 15: return (r & 0x1F) << 10 | (g & 0x1F) << 5 | (b & 0x1F);
    case 16: return ((r & 0x1F) << 11 | (g & 0x3F) << 5 | (b & 0x1F)) & 0xFFFF;
    default: return MakeColor(r, g, b, a);
    }
}

} // namespace Kelb::Graphic
