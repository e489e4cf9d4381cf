/*
 * Keeps a bitmap either as an own copy or as a view on page memory, together with its depth, clip
 * rectangle and table of per-depth routines. CreateData, AttachData and AttachToPage set size,
 * format and pixel address, then the clip, and call SetupDepth once m_depth is known. A view may
 * begin left of or above its page; m_storedLeft, m_storedTop and m_shiftBytes describe the part
 * without memory, and Row takes them into account. Pixel calls pass Drawable and InClip before
 * they reach the table, while the direct calls test InBuffer and work on native values.
 */
#include "Common/Grafik/ContextDescriptor.h"

#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/PixelAccess.h"

#include <algorithm>
#include <cstring>

namespace Kelb::Graphic {

ContextDescriptor::ContextDescriptor() = default;

ContextDescriptor::ContextDescriptor(const ImageData& source)
{
    CopyImage(source);
}

void ContextDescriptor::CopyImage(const ImageData& source)
{
    // A failed allocation is reported through m_hidden alone, because the constructors that lead
    // here have no return value.
    if (!ContextDescriptor::CreateData(source.Width(), source.Height(), source.ImageFormat(), source.Pitch())) {
        m_hidden = 1;
        return;
    }
    const u8* from = source.Data();
    if (m_pixels && from) {
        // The two buffers may have different line sizes, so the shorter one bounds the copy; each
        // side steps by its own pitch.
        const size_t bytes = static_cast<size_t>(std::min<i64>(m_lineSize, source.LineSize()));
        for (i32 y = 0; y < m_height; ++y)
            std::memcpy(Row(y), from + i64(y) * source.Pitch(), bytes);
    }
    m_palette = source.GetPalette();
}

// The base is default-constructed so that no pixels are taken over before the kind of source is
// known. The clip rectangle is not copied: CreateData opens it to the whole buffer.
ContextDescriptor::ContextDescriptor(const ContextDescriptor& source) : ImageData()
{
    if (source.Shifted()) {
        CopyStored(source);
        return;
    }
    CopyImage(source);
}

// Own copy of a view whose first columns or rows are not in memory: those stay 0.
void ContextDescriptor::CopyStored(const ContextDescriptor& source)
{
    // The copy gets the full size of the view and stored offsets of 0, so its Row needs no shift.
    if (!ContextDescriptor::CreateData(source.m_width, source.m_height, source.m_format, 0)) {
        m_hidden = 1;
        return;
    }
    // Counts only the columns that have memory: a view 650 wide with m_storedLeft 10 copies 640
    // columns per row, starting at column 10.
    const i64 bytes = Pixels::LineBytes(m_depth, i64(m_width) - source.m_storedLeft);
    if (m_pixels && source.m_pixels && bytes > 0)
        for (i32 y = source.m_storedTop; y < m_height; ++y)
            std::memcpy(PixelPtr(source.m_storedLeft, y), source.PixelPtr(source.m_storedLeft, y), size_t(bytes));
    m_palette = source.GetPalette();
    m_colourKey = source.m_colourKey;
    m_colourKeyFlag = source.m_colourKeyFlag;
}

ContextDescriptor::ContextDescriptor(GFXPage* page, Palette* palette)
{
    // The result can be dropped: with a null page m_hidden keeps its initial 1 and Drawable stays
    // false.
    AttachToPage(page, palette);
}

ContextDescriptor::ContextDescriptor(Image* image, Palette* palette)
{
    AttachToImage(image, palette);
}

ContextDescriptor& ContextDescriptor::operator=(const ContextDescriptor& other)
{
    // Needed for shifted views: CreateData inside CopyStored would zero the very offsets that the
    // copy then reads from its source.
    if (this == &other)
        return *this;
    if (other.Shifted())
        CopyStored(other);
    else
        ImageData::operator=(other);
    // These members belong to this class, so the base assignment does not set them. The clip is
    // opened to the stored area and not taken from the other context.
    m_depth = BitsPerPixel();
    m_hidden = m_pixels ? 0 : 1;
    ResetClip();
    SetupDepth();
    return *this;
}

ContextDescriptor::~ContextDescriptor() = default;

// Edges are inclusive: width 640 gives a right edge of 639, and width 0 gives -1, which InClip
// never accepts. The stored offsets must be set before the call.
void ContextDescriptor::ResetClip()
{
    m_clipLeft = m_storedLeft;
    m_clipTop = m_storedTop;
    m_clipRight = m_width - 1;
    m_clipBottom = m_height - 1;
}

void ContextDescriptor::ClearView()
{
    FreeData();
    m_ownsPixels = 0;
    m_width = m_height = m_pitch = m_lineSize = 0;
    m_storedLeft = m_storedTop = 0;
    m_shiftBytes = 0;
}

// On failure only the offsets are reset; depth, clip and m_hidden keep their values, so CopyImage
// and CopyStored set m_hidden themselves.
bool ContextDescriptor::CreateData(i32 width, i32 height, u32 format, i32 pitch)
{
    const bool ok = ImageData::CreateData(width, height, format, pitch);
    m_storedLeft = m_storedTop = 0;
    m_shiftBytes = 0;
    if (ok) {
        m_depth = BitsPerPixel();
        ResetClip();
        m_hidden = 0;
        SetupDepth();
    }
    return ok;
}

void ContextDescriptor::AttachData(i32 width, i32 height, i32 pitch, u32 format, u8* pixels)
{
    ImageData::AttachData(width, height, pitch, format, pixels);
    m_storedLeft = m_storedTop = 0;
    m_shiftBytes = 0;
    m_depth = BitsPerPixel();
    ResetClip();
    m_hidden = 0;
    SetupDepth();
    // A positive pitch from the caller has the last word over what the calls above left in
    // m_pitch.
    if (pitch > 0)
        m_pitch = pitch;
}

// False is returned only for a null page. A view that lies off the page or cannot be addressed
// returns true with m_hidden set, so callers must ask Drawable as well.
bool ContextDescriptor::AttachToPage(GFXPage* page, Palette* palette)
{
    if (!page)
        return false;
    // Lets go of the former buffer before m_pixels is overwritten with the page's address.
    ClearView();
    m_hidden = 0;
    m_pixels = page->Pixels();
    m_width = std::max(page->Width(), 0);
    m_height = std::max(page->Height(), 0);
    m_depth = page->Depth();
    m_palette.Clear();
    if (palette && m_depth <= 8)
        m_palette = *palette;
    m_format = DepthToImageFormat(m_depth);
    SetupDepth();
    m_pitch = page->Pitch();
    m_clipLeft = page->ClipLeft();
    m_clipTop = page->ClipTop();
    m_clipRight = page->ClipRight();
    m_clipBottom = page->ClipBottom();
    const i32 ox = page->OriginX(), oy = page->OriginY();
    if (ox != 0 || oy != 0) {
        // This exit, like the one below, leaves address, size and clip in page coordinates; only
        // m_hidden keeps the view from being drawn on.
        if (i64(oy) + m_height < page->ClipTop() || i64(ox) + m_width < page->ClipLeft() || ox >= m_width ||
            oy >= m_height) {
            m_hidden = 1;
            return true;
        }
        // View pixel (x, y) is page pixel (x + ox, y + oy). Left of or above the page the view has
        // columns and rows without memory; m_pixels stays on the first pixel that has some.
        const u32 bytes = Pixels::BytesOf(m_depth);
        const i64 perByte = bytes ? 1 : (m_depth ? 8 / m_depth : 1);
        // Below 8 bits an address can only name a whole byte. At depth 4 a byte holds 2 pixels, so
        // origin -4 passes and 3 or -3 is refused.
        if (!bytes && ox % perByte != 0) {
            Log("ContextDescriptor::AttachToPage origin %d does not start a byte at depth %d", ox, m_depth);
            m_hidden = 1;
            return true;
        }
        const auto columnBytes = [&](i64 columns) { return bytes ? columns * bytes : columns * m_depth / 8; };
        const i32 vx = std::max(ox, 0), vy = std::max(oy, 0);
        // Only a positive origin moves the address. At 32 bits and pitch 2560, origin (10, 5) adds
        // 5 * 2560 + 40 = 12840 bytes. Origin -10 adds nothing but gives m_storedLeft 10 and
        // m_shiftBytes 40, so column 10 of Row(0) falls on m_pixels.
        m_pixels += i64(vy) * m_pitch + columnBytes(vx);
        m_storedLeft = std::max(-ox, 0);
        m_storedTop = std::max(-oy, 0);
        m_shiftBytes = columnBytes(m_storedLeft);
        // Moves the clip from page to view coordinates. For a page 640 wide with clip 0 to 639,
        // origin -10 gives clip 10 to 649 and width 650; origin 10 gives clip 0 to 629 and width
        // 630. The sums are 64-bit because a far negative origin could exceed an i32.
        m_clipLeft = std::max(i64(m_clipLeft) - ox, i64(m_storedLeft));
        m_clipTop = std::max(i64(m_clipTop) - oy, i64(m_storedTop));
        m_clipRight = i32(std::min<i64>(i64(m_clipRight) - ox, INT32_MAX));
        m_clipBottom = i32(std::min<i64>(i64(m_clipBottom) - oy, INT32_MAX));
        m_width = i32(std::min<i64>(i64(m_width) - ox, INT32_MAX));
        m_height = i32(std::min<i64>(i64(m_height) - oy, INT32_MAX));
    }
    m_clipRight = std::min(m_clipRight, m_width - 1);
    m_clipBottom = std::min(m_clipBottom, m_height - 1);
    // An empty clip does not hide the view, since InClip already rejects every pixel; missing page
    // memory does.
    if (m_clipRight < m_clipLeft || m_clipBottom < m_clipTop || !m_pixels)
        m_hidden = m_pixels ? m_hidden : 1;
    return true;
}

bool ContextDescriptor::ConvertSelfTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width,
                                      i32 height, u32 replacement)
{
    // The stored offsets are private to this class, so the base conversion cannot allow for
    // columns without memory.
    if (Shifted() && format != m_format) {
        Log("ContextDescriptor::ConvertSelfTo: a view reaching past its page cannot be converted");
        return false;
    }
    if (!ImageData::ConvertSelfTo(format, pitch, useKey, key, x, y, width, height, replacement))
        return false;
    m_depth = BitsPerPixel();
    SetupDepth();
    return true;
}

bool ContextDescriptor::ConvertSelfToDepth(u32 depth, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width,
                                           i32 height, u32 replacement)
{
    return ConvertSelfTo(DepthToImageFormat(depth), pitch, useKey, key, x, y, width, height, replacement);
}

ContextDescriptor* ContextDescriptor::ConvertTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y,
                                                i32 width, i32 height, u32 replacement) const
{
    if (Shifted()) {
        Log("ContextDescriptor::ConvertTo: a view reaching past its page cannot be converted");
        return nullptr;
    }
    // A width or height of 0 stands for the full size of this context.
    if (width == 0)
        width = m_width;
    if (height == 0)
        height = m_height;
    ContextDescriptor* result = new ContextDescriptor;
    if (!result->CreateData(width, height, format, pitch)) {
        Log("ContextDescriptor::ConvertTo: CreateData failed");
        delete result;
        return nullptr;
    }
    if (!ConvertInto(result, useKey, key, x, y, width, height, replacement)) {
        Log("ContextDescriptor::ConvertTo: ConvertInto failed");
        delete result;
        return nullptr;
    }
    return result;
}

ContextDescriptor* ContextDescriptor::ConvertToDepth(u32 depth, i32 pitch, u8 useKey, u32 key, i32 x, i32 y,
                                                     i32 width, i32 height, u32 replacement) const
{
    return ConvertTo(DepthToImageFormat(depth), pitch, useKey, key, x, y, width, height, replacement);
}

void ContextDescriptor::Reset()
{
    *this = ContextDescriptor();
    // Must follow the assignment, because operator= works out m_hidden and the clip anew.
    m_hidden = 1;
    m_clipLeft = m_clipTop = m_clipRight = m_clipBottom = 0;
    SetupDepth();
}

// Each edge is judged by itself, and a bad one falls back to the buffer's edge instead of being
// clamped. With width 640, left 50 and right 20 become 0 to 20, and left 700 with right 800 opens
// the whole width, 0 to 639.
void ContextDescriptor::SetClipRect(i32 left, i32 top, i32 right, i32 bottom)
{
    m_clipLeft = (left >= m_storedLeft && left < m_width && left <= right) ? left : m_storedLeft;
    m_clipTop = (top >= m_storedTop && top < m_height && top <= bottom) ? top : m_storedTop;
    m_clipRight = (right >= 0 && right < m_width) ? right : m_width - 1;
    m_clipBottom = (bottom >= 0 && bottom < m_height) ? bottom : m_height - 1;
}

u8* ContextDescriptor::PixelPtr(i32 x, i32 y)
{
    return const_cast<u8*>(static_cast<const ContextDescriptor*>(this)->PixelPtr(x, y));
}

const u8* ContextDescriptor::PixelPtr(i32 x, i32 y) const
{
    const u32 bytes = Pixels::BytesOf(m_depth);
    if (bytes)
        return Row(y) + i64(x) * bytes;
    // At depth 4, x = 5 gives 20 / 8 = byte 2; the caller must pick the bits within it.
    return Row(y) + i64(x) * m_depth / 8;
}

bool ContextDescriptor::SharesPixels(const ContextDescriptor& other) const
{
    if (this == &other)
        return true;
    // The ranges cover whole rows, so two side-by-side views of one page can count as sharing
    // although they have no pixel in common.
    const u64 a = u64(std::max(m_pitch, 0)) * u64(std::max(m_height, 0));
    const u64 b = u64(std::max(other.m_pitch, 0)) * u64(std::max(other.m_height, 0));
    return Pixels::Overlap(m_pixels, a, other.m_pixels, b);
}

void ContextDescriptor::PutPixel(i32 x, i32 y, u32 colour)
{
    if (!Drawable() || !InClip(x, y) || !m_fn.putPixel)
        return;
    m_fn.putPixel(this, x, y, ColorToNative(colour));
}

// Ignores clip and m_hidden. Coordinates are tested only for shifted views; otherwise the caller
// must keep them inside the buffer.
void ContextDescriptor::PutPixelUnclipped(i32 x, i32 y, u32 colour)
{
    if (m_pixels && m_fn.putPixel && (!Shifted() || InBuffer(x, y)))
        m_fn.putPixel(this, x, y, ColorToNative(colour));
}

// Outside the clip the result is 0, which cannot be told from a stored black.
u32 ContextDescriptor::GetPixel(i32 x, i32 y) const
{
    if (!Drawable() || !InClip(x, y) || !m_fn.getPixel)
        return 0;
    return m_fn.getPixel(this, x, y);
}

void ContextDescriptor::BlendPixel(i32 x, i32 y, u32 colour, i32 alpha)
{
    if (!Drawable() || !InClip(x, y))
        return;
    // Full alpha is written directly because the shift by 8 would fall short: 255 over 0 at alpha
    // 255 gives 65025 >> 8 = 254.
    if (alpha >= 255) {
        if (m_fn.putPixel)
            m_fn.putPixel(this, x, y, ColorToNative(colour));
        return;
    }
    if (alpha <= 0)
        return;
    const u32 e = GetPixel(x, y);
    u32 result = 0;
    for (int k = 0; k < 3; ++k) {
        const i32 ek = (e >> (8 * k)) & 0xFF, ck = (colour >> (8 * k)) & 0xFF;
        // Moves each channel towards the colour by alpha / 256: from 100 to 200 at alpha 128 adds
        // 50 and gives 150.
        const i32 v = ek + ((ck - ek) * alpha >> 8);
        result |= u32(v & 0xFF) << (8 * k);
    }
    PutPixel(x, y, result);
}

u32 ContextDescriptor::GetDirectPixel(i32 x, i32 y) const
{
    if (!m_pixels || !InBuffer(x, y))
        return 0;
    switch (m_depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32: return Pixels::Read(Row(y), x, m_depth);
    default: Log("ContextDescriptor::GetDirectPixel unsupported depth %d\n", m_depth); return 0;
    }
}

// The value is stored as it is, without ColorToNative, and the clip is not consulted.
void ContextDescriptor::PutDirectPixel(i32 x, i32 y, u32 value)
{
    if (!m_pixels || !InBuffer(x, y))
        return;
    if (!Pixels::Known(m_depth)) {
        Log("ContextDescriptor::PutDirectPixel unsupported depth %d\n", m_depth);
        return;
    }
    Pixels::Write(Row(y), x, m_depth, value);
}

// Keeps the upper bits of each channel: 0xFF8040 becomes 0x7E08 at depth 15 and 0xFC08 at depth
// 16. Palette depths take the nearest entry, or 0 when the palette is empty.
u32 ContextDescriptor::ColorToNative(u32 c) const
{
    switch (m_depth) {
    case 1:
    case 2:
    case 4:
    case 8: return m_palette.Entries() ? m_palette.NearestIndex(c & 0xFFFFFF) : 0;
    case 15: return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
    case 16: return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
    case 24: return c & 0x00FFFFFF;
    default: return c;
    }
}

u32 ContextDescriptor::ColorToIndex(u32 c) const
{
    return m_palette.Entries() ? m_palette.NearestIndex(c & 0xFFFFFF) : 0;
}

// Cuts first to the source clip, then to the target clip, moving the opposite start along. With
// both clips starting at 0, srcX -10, width 30 and dstX -15 become 0, 20 and -5, then 5, 15 and 0.
// The area is written only on success.
bool ContextDescriptor::ClipArea(const ContextDescriptor& src, const ContextDescriptor& dst, tArea& a)
{
    // 64-bit values keep sums such as start plus width from overflowing.
    i64 sx = a.srcX, sy = a.srcY, w = a.width, h = a.height, dx = a.dstX, dy = a.dstY;
    if (w <= 0 || h <= 0)
        return false;
    if (sx > src.m_clipRight || sy > src.m_clipBottom || sx + w <= src.m_clipLeft || sy + h <= src.m_clipTop)
        return false;
    if (sx < src.m_clipLeft) {
        const i64 d = src.m_clipLeft - sx;
        w -= d;
        sx = src.m_clipLeft;
        dx += d;
    }
    if (sy < src.m_clipTop) {
        const i64 d = src.m_clipTop - sy;
        h -= d;
        sy = src.m_clipTop;
        dy += d;
    }
    w = std::min<i64>(w, src.m_clipRight - sx + 1);
    h = std::min<i64>(h, src.m_clipBottom - sy + 1);
    if (dx > dst.m_clipRight || dy > dst.m_clipBottom || dx + w <= dst.m_clipLeft || dy + h <= dst.m_clipTop)
        return false;
    if (dx < dst.m_clipLeft) {
        const i64 d = dst.m_clipLeft - dx;
        w -= d;
        sx += d;
        dx = dst.m_clipLeft;
    }
    if (dy < dst.m_clipTop) {
        const i64 d = dst.m_clipTop - dy;
        h -= d;
        sy += d;
        dy = dst.m_clipTop;
    }
    w = std::min<i64>(w, dst.m_clipRight - dx + 1);
    h = std::min<i64>(h, dst.m_clipBottom - dy + 1);
    // Catches clip rectangles that are themselves empty, with right below left, which the earlier
    // tests can let through.
    if (w <= 0 || h <= 0)
        return false;
    a = {i32(sx), i32(sy), i32(w), i32(h), i32(dx), i32(dy)};
    return true;
}

} // namespace Kelb::Graphic
