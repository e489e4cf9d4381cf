// Image on a graphics page: copies from a page and the blits onto one.
#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/Image.h"

#include <algorithm>
#include <cmath>

namespace Kelb::Graphic {

namespace {

// The image's rectangle on the page (absolute), clipped to the clip rectangle.
struct Placement {
    i32 px = 0, py = 0;         // absolute position of the image's pixel (0, 0)
    i32 x0 = 0, y0 = 0, x1 = -1, y1 = -1; // visible image pixels, inclusive
};

// Works out which image pixels fall inside the page's clip rectangle. It returns false when none
// do or the page has no pixels, so callers can loop from x0 to x1 and y0 to y1 without further
// bounds tests. With a page origin of 10, x = -15, width 20 and a clip from 0 to 9, px is -5, x0
// is 5 and x1 is 14.
bool Place(const GFXPage& page, i32 x, i32 y, u32 width, u32 height, Placement& p)
{
    p.px = x + page.OriginX();
    p.py = y + page.OriginY();
    p.x0 = std::max<i64>(0, i64(page.ClipLeft()) - p.px);
    p.y0 = std::max<i64>(0, i64(page.ClipTop()) - p.py);
    p.x1 = i32(std::min<i64>(i64(width) - 1, i64(page.ClipRight()) - p.px));
    p.y1 = i32(std::min<i64>(i64(height) - 1, i64(page.ClipBottom()) - p.py));
    return page.Pixels() && p.x0 <= p.x1 && p.y0 <= p.y1;
}

// Stored value of an absolute page pixel.
u32 PageAt(const GFXPage& page, i32 ax, i32 ay)
{
    // GetPixel is given coordinates relative to the page origin, so the origin is taken off again
    // here; PageSet hands PutPixel absolute ones together with true.
    return page.GetPixel(ax - page.OriginX(), ay - page.OriginY());
}

void PageSet(GFXPage& page, i32 ax, i32 ay, u32 value)
{
    page.PutPixel(ax, ay, value, true);
}

// Channel fields of a 15-, 16-, 24- or 32-bit value: shifts and widths of red, green, blue.
struct Layout {
    u32 shift[3];
    u32 bits[3];
};

Layout LayoutOf(u32 depth)
{
    switch (depth) {
    case 15: return {{10, 5, 0}, {5, 5, 5}};
    case 16: return {{11, 5, 0}, {5, 6, 5}};
    default: return {{16, 8, 0}, {8, 8, 8}};
    }
}

// Channel-wise (colour x a5 + target x (32 - a5)) >> 5 with a5 = alpha / 8.
u32 Blend32(u32 depth, u32 colour, u32 target, u32 alpha)
{
    const Layout l = LayoutOf(depth);
    // Alpha is reduced to 0 to 31 to match the division by 32: 255 becomes 31, so at least one
    // 32nd of the target remains, and values below 8 leave the target's channels unchanged.
    const u32 a5 = alpha / 8;
    // At depth 32 the page pixel's top byte is carried over; at other depths the result holds the
    // three colour fields alone.
    u32 result = depth == 32 ? (target & 0xFF000000u) : 0;
    for (int c = 0; c < 3; ++c) {
        const u32 mask = (1u << l.bits[c]) - 1;
        const u32 s = (colour >> l.shift[c]) & mask, t = (target >> l.shift[c]) & mask;
        result |= (((s * a5 + t * (32 - a5)) >> 5) & mask) << l.shift[c];
    }
    return result;
}

// The native value of a 0x00RRGGBB colour at a depth.
u32 NativeOf(u32 depth, u32 rgb)
{
    // Keeps the top 5 or 6 bits of each 8-bit channel: 0xFF8040 becomes 0x7E08 at depth 15 and
    // 0xFC08 at depth 16.
    switch (depth) {
    case 15: return ((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F);
    case 16: return ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
    default: return rgb & 0xFFFFFF;
    }
}

} // namespace

// Expands row y of the compress list into one flag per pixel, true for transparent. A stored row
// is a 16-bit little-endian count followed by that many run bytes, with bit 7 marking transparency
// and the low 7 bits giving the length. At width 10 the bytes 02 00 83 07 mean three transparent
// pixels, then seven opaque ones. The walk relies on the list's own counts, so callers check
// CompressListValid first and keep y below the height.
void Image::RowTransparency(u32 y, std::vector<bool>& out) const
{
    out.assign(m_width, false);
    u64 pos = 0;
    // Stored rows differ in size, so row y is reached by stepping over each earlier one: 2 count
    // bytes plus its runs.
    for (u32 row = 0; row < y; ++row)
        pos += 2 + (u32(m_compressList[pos]) | u32(m_compressList[pos + 1]) << 8);
    const u32 n = u32(m_compressList[pos]) | u32(m_compressList[pos + 1]) << 8;
    pos += 2;
    u32 x = 0;
    for (u32 k = 0; k < n; ++k) {
        const u8 run = m_compressList[pos + k];
        // A length of 0 means the full width, so a single 0x80 makes the whole row transparent.
        // Runs are cut at the row's end, and pixels no run reaches stay opaque.
        const u32 length = (run & 0x7F) ? (run & 0x7F) : m_width;
        for (u32 i = 0; i < length && x < m_width; ++i)
            out[x++] = (run & 0x80) != 0;
    }
}

// Copies stored values without conversion, which is why the depths must match. Image pixels
// outside the clip rectangle keep what they held, and the result is true even when nothing was
// visible.
bool Image::GetFromPage(GFXPage* page, i32 x, i32 y)
{
    if (!page || !m_pixels)
        return false;
    if (page->Depth() != m_depth) {
        Log("Fehler: Image.GetFromPage depth %u does not match the page (%u).", unsigned(m_depth),
            unsigned(page->Depth()));
        return false;
    }
    page->Lock();
    Placement p;
    if (Place(*page, x, y, m_width, m_height, p))
        for (i32 iy = p.y0; iy <= p.y1; ++iy)
            for (i32 ix = p.x0; ix <= p.x1; ++ix)
                SetRawAt(u32(ix), u32(iy), PageAt(*page, p.px + ix, p.py + iy));
    page->Unlock();
    return true;
}

bool Image::GetNewImage(GFXPage* page, i32 x, i32 y, u16 width, u16 height)
{
    if (!page) {
        Log("Fehler: Image.GetNewImage No ActualPage.");
        return false;
    }
    // Taking the page's depth lets the new image pass the depth test in GetFromPage.
    if (!Create(width, height, u8(page->Depth()), 0, 0))
        return false;
    return GetFromPage(page, x, y);
}

bool Image::PutCompressed(GFXPage* page, i32 x, i32 y)
{
    return PutImage(page, x, y, 0x0400, nullptr);
}

bool Image::PutCompressedAlpha(GFXPage* page, i32 x, i32 y, const Image* mask)
{
    if (!page) {
        Log("Fehler: Image.PutCompressedAlpha No ActualPage found.");
        return false;
    }
    if (!CompressListValid()) {
        Log("Fehler: Image.PutCompressedAlpha No CompressList found.");
        return false;
    }
    const u32 depth = page->Depth();
    if (m_depth != 8 || !mask || (depth != 15 && depth != 16 && depth != 24 && depth != 32)) {
        Log("Fehler: Image.PutAlphaSector Unsupported Imageformat for Operation.");
        return false;
    }
    // This image's own 8-bit values serve as alpha; the mask supplies only its colour key,
    // converted to the page's format and used as one flat colour.
    return BlendRuns(*page, x, y, *this, true, NativeOf(depth, mask->ColorKeyRGB(nullptr)));
}

bool Image::PutCompressedAlphaMask(GFXPage* page, i32 x, i32 y, const Image* mask)
{
    if (!CompressListValid()) {
        Log("Fehler: Image.PutCompressedAlphaMask No CompressList found.");
        return false;
    }
    // Alpha is read from the mask at this image's coordinates, so the mask has to be at least as
    // wide and as high.
    if (!mask || !mask->m_pixels || mask->m_depth != 8 || mask->m_width < m_width || mask->m_height < m_height) {
        Log("Fehler: Image.PutCompressedAlphaMask No MaskImage found.");
        return false;
    }
    if (!page)
        return false;
    const u32 depth = page->Depth();
    if ((depth != 15 && depth != 16) || m_depth != depth) {
        Log("Fehler: Image.PutAlphaMaskSector Unsupported Imageformat for Operation.");
        return false;
    }
    return BlendRuns(*page, x, y, *mask, false, 0);
}

// Shared loop of both alpha blits. With constant set, colour must already be in the page's native
// format; otherwise the colours come from this image, which then has to have the page's depth. A
// fully clipped image counts as success.
bool Image::BlendRuns(GFXPage& page, i32 x, i32 y, const Image& alphaSource, bool constant, u32 colour)
{
    const u32 depth = page.Depth();
    Placement p;
    if (!Place(page, x, y, m_width, m_height, p))
        return true;
    std::vector<bool> transparent;
    for (i32 iy = p.y0; iy <= p.y1; ++iy) {
        RowTransparency(u32(iy), transparent);
        for (i32 ix = p.x0; ix <= p.x1; ++ix) {
            const u32 alpha = alphaSource.RawAt(u32(ix), u32(iy));
            // A constant colour is not drawn where the alpha is 7 or less.
            if (transparent[size_t(ix)] || (constant && alpha <= 7))
                continue;
            const i32 ax = p.px + ix, ay = p.py + iy;
            const u32 source = constant ? colour : RawAt(u32(ix), u32(iy));
            PageSet(page, ax, ay, Blend32(depth, source, PageAt(page, ax, ay), alpha));
        }
    }
    return true;
}

bool Image::PutImage(GFXPage* page, i32 x, i32 y, u16 flags, Image* mask)
{
    if (!m_pixels || !page)
        return false;
    const u32 depth = page->Depth();
    // Convert works on this image itself, so the change outlasts the call. An 8-bit image with
    // flags of exactly 0x0800 is exempt, because PutCompressedAlpha needs its values as alpha.
    if (depth != m_depth && !(flags == 0x0800 && m_depth == 8)) {
        // GreyPalette returns a shared table that its next call rebuilds, so Convert is given a
        // local copy.
        Palette palette(256);
        if (depth == 8)
            page->GetPalette(palette);
        else
            palette = GreyPalette(256);
        if (!Convert(u8(depth), &palette)) {
            Log("Image.PutImage: Depth %u is not equal to actual screen %d.", unsigned(m_depth), int(depth));
            return false;
        }
    }
    // 0x1000 takes the compressed path if a compress list exists: 0x1001 becomes 0x0401 with a
    // list and 0x0001 without.
    if (flags & 0x1000)
        flags = u16((flags & ~0x1000) | (m_compressList ? 0x0400 : 0));
    const bool hiColour = depth == 15 || depth == 16;
    if ((flags & 0x0800) && (hiColour || depth == 24 || depth == 32))
        return PutCompressedAlpha(page, x, y, mask);
    if (hiColour && (flags & 0x0100))
        return PutCompressedAlphaMask(page, x, y, mask);

    const bool compressed = (flags & 0x0400) != 0;
    const bool keyed = (flags & 0x0001) != 0;
    if (compressed && !CompressListValid()) {
        Log("Fehler: Image.PutCompressed No CompressList found.");
        return false;
    }
    switch (depth) {
    case 1:
    case 4:
        if (compressed) {
            Log(depth == 1 ? "1-bit-Compressed not supported yet\n" : "4-bit-Compressed not supported yet\n");
            return true;
        }
        if (keyed) {
            Log(depth == 1 ? "1-bit transparent not supported yet\n" : "4-bit transparent not supported yet\n");
            return true;
        }
        break;
    case 8: case 15: case 16: break;
    case 24: case 32:
        if (flags & 0x0040) {
            Log("Status: Image.PutImage Baustelle.");
            return true;
        }
        break;
    default:
        Log("Fehler: Image.PutImage Unsupported Format %lu.", static_cast<unsigned long>(depth));
        return false;
    }
    // Shadow masking needs a mask of the page's depth.
    const bool shadow = hiColour && keyed && (flags & 0x0040);
    if (shadow) {
        if (!mask) {
            Log("Fehler: Image.PutImage No MaskImage found for Mask Operation.");
            return false;
        }
        // The mask is converted in place as well, so the caller's object changes.
        if (mask->m_depth != depth && !mask->Convert(u8(depth), &GreyPalette(256))) {
            Log("Fehler: Image.PutImage MaskImage depth does not match");
            return false;
        }
    }
    const bool half = hiColour && keyed && (flags & 0x0200);
    const bool mirrorX = keyed && (flags & 0x0002), mirrorY = keyed && (flags & 0x0004);
    // Clears the lowest bit of red and blue and the lowest one (depth 15) or two (depth 16) of
    // green, so that halving cannot push a bit into the neighbouring channel.
    const u32 m = depth == 16 ? 0xF79E : 0x7BDE;

    Placement p;
    if (!Place(*page, x, y, m_width, m_height, p))
        return true;
    std::vector<bool> transparent;
    for (i32 iy = p.y0; iy <= p.y1; ++iy) {
        // Clipping is done in page direction and mirroring only changes which source pixel is
        // read. If the first two columns of an 8-pixel-wide image are clipped, ix 2 to 7 reads sx
        // 5 down to 0.
        const u32 sy = mirrorY ? m_height - 1 - u32(iy) : u32(iy);
        if (compressed)
            RowTransparency(sy, transparent);
        for (i32 ix = p.x0; ix <= p.x1; ++ix) {
            const u32 sx = mirrorX ? m_width - 1 - u32(ix) : u32(ix);
            const u32 source = RawAt(sx, sy);
            // Run flags are looked up by source column, so they stay aligned with the picture when
            // it is mirrored.
            if (compressed && transparent[sx])
                continue;
            if (keyed && source == m_colourKey)
                continue;
            const i32 ax = p.px + ix, ay = p.py + iy;
            u32 value = source;
            if (half) {
                // Averages page and image in one addition for all channels: at depth 16, 0xFFFF
                // over 0 gives 0xF79E >> 1 = 0x7BCF.
                value = ((PageAt(*page, ax, ay) & m) + (source & m)) >> 1;
            }
            // Comes after the averaging, so it darkens the mixed value. Pixels beyond the mask's
            // size, or where the mask holds its colour key, are not darkened.
            if (shadow && sx < mask->m_width && sy < mask->m_height && mask->RawAt(sx, sy) != mask->m_colourKey)
                value = (value >> 1) & (m >> 1);
            PageSet(*page, ax, ay, value);
        }
    }
    return true;
}

bool Image::PutImageReplaceColor(GFXPage* page, i32 x, i32 y, u8 fromIndex, u8 toIndex)
{
    if (!page) {
        Log("Image.PutImageReplaceColor: pPage = NULL");
        return false;
    }
    if (!m_pixels || page->Depth() != m_depth)
        return false;
    Placement p;
    // A fully clipped image gives false here, whereas PutImage returns true for it.
    if (!Place(*page, x, y, m_width, m_height, p))
        return false;
    if (m_depth != 8)
        return true;
    for (i32 iy = p.y0; iy <= p.y1; ++iy)
        for (i32 ix = p.x0; ix <= p.x1; ++ix) {
            const u32 v = RawAt(u32(ix), u32(iy));
            // The key is compared before the replacement: a pixel equal to the key is skipped even
            // if it matches fromIndex, while a toIndex equal to the key is still drawn.
            if (v != m_colourKey)
                PageSet(*page, p.px + ix, p.py + iy, v == fromIndex ? toIndex : v);
        }
    return true;
}

// Draws each row with its own horizontal scale, centred on the unscaled image; the height stays
// the same. The scale is interpolated from the count entries of factors, beginning at position
// start.
bool Image::PutImageScale(GFXPage* page, i32 x, i32 y, const f32* factors, f32 start, u32 count)
{
    if (!page) {
        Log("Image.PutImageScale pPage = NULL.");
        return false;
    }
    switch (m_depth) {
    case 8: Log("Status: Image.PutImageScale 8 Bit gibt's noch nicht."); return false;
    case 24: Log("Status: Image.PutImageScale 24 Bit gibt's noch nicht."); return false;
    case 32: Log("Status: Image.PutImageScale 32 Bit gibt's noch nicht."); return false;
    default: break;
    }
    if ((m_depth != 15 && m_depth != 16) || page->Depth() != m_depth) {
        Log("Image.PutImageScale Wrong Depth.");
        return false;
    }
    if (!m_pixels || !factors || count == 0)
        return false;
    Placement p;
    if (!Place(*page, x, y, m_width, m_height, p))
        return true;
    for (i32 i = p.y0; i <= p.y1; ++i) {
        // Spreads the rows over the table: with height 101, count 5 and start 0, row 10 lies at
        // 0.4, which is four tenths of the way from factors[0] to factors[1]. The height test
        // avoids dividing by zero for a single row.
        f32 pos = m_height > 1 ? start + f32(count - 1) * f32(i) / f32(m_height - 1) : start;
        // A position past the table wraps round once; the clamp then keeps k a valid index, also
        // for positions between count - 1 and count.
        if (pos >= f32(count))
            pos -= f32(count);
        pos = std::clamp(pos, 0.0f, f32(count - 1));
        const u32 k = u32(pos);
        const f32 next = factors[std::min(k + 1, count - 1)];
        const f32 factor = factors[k] + (next - factors[k]) * (pos - f32(k));
        // Written as a negation so that a NaN factor skips the row too.
        if (!(factor > 0.0f))
            continue;
        const i64 scaled = i64(f32(m_width) * std::min(factor, 64.0f));
        if (scaled <= 0)
            continue;
        // Negative for enlarged rows, which therefore spread to both sides: width 100 at factor 2
        // gives -50.
        const i64 offset = (i64(m_width) - scaled) / 2;
        // The scaled row has its own extent, so it is clipped anew instead of using p.x0 and p.x1.
        const i64 from = std::max<i64>(0, i64(page->ClipLeft()) - p.px - offset);
        const i64 to = std::min<i64>(scaled - 1, i64(page->ClipRight()) - p.px - offset);
        // Since j stays below scaled, the source column stays below the width: at width 100 scaled
        // to 50, j = 10 reads column 20.
        for (i64 j = from; j <= to; ++j)
            PageSet(*page, i32(p.px + offset + j), p.py + i, RawAt(u32(j * m_width / scaled), u32(i)));
    }
    return true;
}

} // namespace Kelb::Graphic
