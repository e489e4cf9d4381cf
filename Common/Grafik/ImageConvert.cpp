// Pixel format conversion: a fixed matrix of (source, target) format pairs.
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/ImageData.h"

#include <cstring>

namespace Kelb::Graphic {

namespace {

// The readers and writers go byte by byte, low byte first, so a pixel may start at an odd address
// and the result does not depend on the byte order of the machine.
u32 Rd16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }
u32 Rd24(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16); }
u32 Rd32(const u8* p) { return Rd24(p) | (u32(p[3]) << 24); }
void Wr16(u8* p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
// Writes three bytes only. Used on a four-byte pixel it leaves the fourth byte as the target had
// it.
void WrBGR(u8* p, u32 rgb) { p[0] = u8(rgb); p[1] = u8(rgb >> 8); p[2] = u8(rgb >> 16); }
void Wr32(u8* p, u32 v) { WrBGR(p, v); p[3] = u8(v >> 24); }

// Narrowing keeps the top five bits of each channel and truncates the rest: 0xFF8040 gives 31, 16,
// 8 and so 0x7E08. Bit 15 stays clear, and callers OR in 0x8000 for an opaque A1R5G5B5 pixel.
u32 N555(u32 c) { return ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F); }
// Green keeps six bits here: 0xFF8040 gives 31, 32, 8 and so 0xFC08.
u32 N565(u32 c) { return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F); }
// Four bits per channel, 0xFF8040 gives 0xF84. The alpha nibble is left 0 for the caller to fill.
u32 N444(u32 c) { return ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF); }
// Scales 0..31 to the full 0..255, rounded down: 31 gives 255, 16 gives 131. A plain shift by
// three would stop at 248.
u32 E5(u32 c) { return c * 255 / 31; }
// Scales with rounding to the nearest step: 31 gives 63, 16 gives 33, 15 gives 30. Halving the
// result gives the old value back, so green survives a trip through R5G6B5To555.
u32 G5To6(u32 g) { return (g * 63 + 15) / 31; }
// 0x00RRGGBB of a 5-5-5 pixel, channels expanded.
u32 From555(u32 p) { return E5((p >> 10) & 0x1F) << 16 | E5((p >> 5) & 0x1F) << 8 | E5(p & 0x1F); }
// Red and blue keep their five bits and only green is rescaled. Bit 15, the alpha bit of A1R5G5B5,
// is dropped.
u32 R5G5B5To565(u32 p) { return ((p >> 10) & 0x1F) << 11 | G5To6((p >> 5) & 0x1F) << 5 | (p & 0x1F); }
// Green loses its lowest bit, so 32 and 33 both become 16. Bit 15 of the result is clear.
u32 R5G6B5To555(u32 p) { return ((p >> 11) & 0x1F) << 10 | (((p >> 5) & 0x3F) >> 1) << 5 | (p & 0x1F); }

// One checked conversion request. x and y are the region's origin in the source, while the target
// is filled from its own top-left pixel. ConvertInto verifies the region against both images
// before it builds a Job, so the converters do no bounds checks.
struct Job {
    const ImageData& src;
    ImageData& dst;
    i32 x, y, w, h;
    bool useKey;
    u32 key;     // 0x00RRGGBB
    // Tested on the whole 32-bit argument before the top byte is masked off. A replacement of 0
    // means none, while 0xFF000000 counts as given and yields black.
    bool hasRep; // replacement given (not 0)
    u32 rep;     // 0x00RRGGBB
};

// Calls f(sourcePixel, targetPixel) for every pixel of the region.
template <class F>
void EachPixel(const Job& j, u32 srcBytes, u32 dstBytes, F f)
{
    // Row starts are looked up anew for each line, because source and target may have different
    // pitches. The steps are whole bytes, so formats below one byte per pixel cannot go through
    // here.
    for (i32 row = 0; row < j.h; ++row) {
        const u8* s = j.src.RowAddress(j.y + row) + static_cast<size_t>(j.x) * srcBytes;
        u8* d = j.dst.RowAddress(row);
        for (i32 i = 0; i < j.w; ++i, s += srcBytes, d += dstBytes)
            f(s, d);
    }
}

// Local copy of a paletted source's colours (entries past its palette read 0).
struct LocalPalette {
    // Full 256 entries, zero-filled, so that any index byte of an 8-bit pixel can be looked up
    // without a range check, however short the palette is.
    u32 rgb[256] = {};
    explicit LocalPalette(const Palette& p, u32 count)
    {
        for (u32 i = 0; i < count && i < p.Entries(); ++i)
            rgb[i] = p.Colour(i);
    }
};

// Looks each index up in the palette and stores the colour in the target's format. A key only has
// an effect for the two targets with alpha; the others just get the colour.
bool FromPaletted8(const Job& j)
{
    const LocalPalette lp(j.src.GetPalette(), 256);
    // The first palette entry with exactly the key's colour. It stays -1 when there is none or no
    // key is used, and no pixel byte can equal that.
    i32 keyIndex = -1;
    if (j.useKey)
        for (u32 i = 0; i < 256 && i < j.src.GetPalette().Entries(); ++i)
            if (lp.rgb[i] == j.key) {
                keyIndex = static_cast<i32>(i);
                break;
            }
    // The key is narrowed like the pixels before comparing, so colours that differ only in the low
    // three bits of a channel count as the key too: 0xFF00FF and 0xF800F8 both give 0x7C1F.
    const u32 k555 = N555(j.key);
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5:
        // A key pixel is written with bit 15 clear, which makes it transparent; every other pixel
        // gets 0x8000 and is opaque.
        EachPixel(j, 1, 2, [&](const u8* s, u8* d) {
            const u32 v = N555(lp.rgb[*s]);
            if (j.useKey && v == k555)
                Wr16(d, j.hasRep ? N555(j.rep) : v);
            else
                Wr16(d, v | 0x8000);
        });
        return true;
    case IF_X1R5G5B5:
        EachPixel(j, 1, 2, [&](const u8* s, u8* d) { Wr16(d, N555(lp.rgb[*s])); });
        return true;
    case IF_R5G6B5:
        EachPixel(j, 1, 2, [&](const u8* s, u8* d) { Wr16(d, N565(lp.rgb[*s])); });
        return true;
    case IF_R8G8B8:
        EachPixel(j, 1, 3, [&](const u8* s, u8* d) { WrBGR(d, lp.rgb[*s]); });
        return true;
    case IF_X8R8G8B8:
        EachPixel(j, 1, 4, [&](const u8* s, u8* d) { WrBGR(d, lp.rgb[*s]); });
        return true;
    case IF_A8R8G8B8:
        // Matches by index, not by narrowed colour. The key pixel gets alpha 0 and keeps its
        // colour unless a replacement is given.
        EachPixel(j, 1, 4, [&](const u8* s, u8* d) {
            if (j.useKey && *s == keyIndex)
                Wr32(d, j.hasRep ? j.rep : lp.rgb[*s]);
            else
                Wr32(d, lp.rgb[*s] | 0xFF000000u);
        });
        return true;
    default:
        return false;
    }
}

// 4-bit and 1-bit sources: the region always starts at the top-left pixel.
bool FromPackedPalette(const Job& j)
{
    // The key and replacement are not used for these sources. ConvertInto has already set the
    // origin to 0, so the region's x and y need not be looked at.
    const bool four = j.src.ImageFormat() == IF_PALETTED_4;
    const u32 entries = four ? 16 : 2;
    const LocalPalette lp(j.src.GetPalette(), entries);
    // The leftmost pixel sits in the highest bits. With 4 bits, column 3 is the low nibble of byte
    // 1; with 1 bit, column 10 is bit 5 of byte 1.
    auto index = [&](const u8* row, i32 col) -> u32 {
        if (four)
            return (row[col / 2] >> ((col & 1) ? 0 : 4)) & 0xF;
        return (row[col / 8] >> (7 - col % 8)) & 1;
    };
    const u32 dstBytes = ImageFormatBytesPerPixel(j.dst.ImageFormat());
    // Stands in for EachPixel, which cannot step through a source by fractions of a byte.
    auto each = [&](auto f) {
        for (i32 row = 0; row < j.h; ++row) {
            const u8* s = j.src.RowAddress(row);
            u8* d = j.dst.RowAddress(row);
            for (i32 col = 0; col < j.w; ++col, d += dstBytes)
                f(index(s, col), d);
        }
    };
    switch (j.dst.ImageFormat()) {
    case IF_PALETTED_8: {
        // Indices are stored unchanged, so the target needs the same colours at the same places.
        // Its palette must already have entries, as one made by CreateData has; only 16 or 2 of
        // them are overwritten.
        Palette& target = j.dst.GetPalette();
        for (u32 i = 0; i < entries && i < target.Entries(); ++i)
            target.SetColor(i, u8(lp.rgb[i] >> 16), u8(lp.rgb[i] >> 8), u8(lp.rgb[i]));
        each([](u32 i, u8* d) { *d = u8(i); });
        return true;
    }
    case IF_X1R5G5B5:
        each([&](u32 i, u8* d) { Wr16(d, N555(lp.rgb[i])); });
        return true;
    case IF_R5G6B5:
        each([&](u32 i, u8* d) { Wr16(d, N565(lp.rgb[i])); });
        return true;
    case IF_R8G8B8:
        each([&](u32 i, u8* d) { WrBGR(d, lp.rgb[i]); });
        return true;
    case IF_X8R8G8B8:
        each([&](u32 i, u8* d) { Wr32(d, lp.rgb[i] | 0xFF000000u); });
        return true;
    default:
        return false;
    }
}

// Comparisons with the key mask off bit 15, since the key is a plain colour without the alpha bit.
bool FromA1R5G5B5(const Job& j)
{
    const u32 k555 = N555(j.key);
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5: // reached only with a key
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            if ((p & 0x7FFF) == k555)
                Wr16(d, j.hasRep ? N555(j.rep) : p);
            else
                Wr16(d, p | 0x8000);
        });
        return true;
    case IF_X1R5G5B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            Wr16(d, ((p & 0x7FFF) == k555 && j.hasRep) ? N555(j.rep) : p);
        });
        return true;
    case IF_R5G6B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            // With a replacement, pixels whose alpha bit is clear take it as well as pixels of the
            // key colour, because the target has no alpha to carry the transparency. Without one
            // every pixel keeps its own colour.
            const bool own = !j.hasRep || ((p & 0x8000) && (p & 0x7FFF) != k555);
            Wr16(d, own ? R5G5B5To565(p) : N565(j.rep));
        });
        return true;
    case IF_A8R8G8B8:
        EachPixel(j, 2, 4, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            // Only an opaque key pixel is treated as keyed. A pixel that was transparent before
            // keeps its own colour and gets alpha 0 below, even when there is a replacement.
            if (j.useKey && (p & 0x8000) && (p & 0x7FFF) == k555)
                Wr32(d, j.hasRep ? j.rep : From555(p));
            else
                Wr32(d, From555(p) | ((p & 0x8000) ? 0xFF000000u : 0));
        });
        return true;
    default:
        return false;
    }
}

// Bit 15 carries no meaning in this source, so targets with alpha get theirs from the key test
// alone: key pixels transparent, all others opaque.
bool FromX1R5G5B5(const Job& j)
{
    const u32 k555 = N555(j.key);
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            if (j.useKey && (p & 0x7FFF) == k555)
                Wr16(d, j.hasRep ? N555(j.rep) : p);
            else
                Wr16(d, p | 0x8000);
        });
        return true;
    case IF_X1R5G5B5: // reached only with a key
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            Wr16(d, ((p & 0x7FFF) == k555 && j.hasRep) ? N555(j.rep) : p);
        });
        return true;
    case IF_R5G6B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) { Wr16(d, R5G5B5To565(Rd16(s))); });
        return true;
    case IF_R8G8B8:
        EachPixel(j, 2, 3, [&](const u8* s, u8* d) { WrBGR(d, From555(Rd16(s))); });
        return true;
    case IF_X8R8G8B8:
        EachPixel(j, 2, 4, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            if (!j.useKey)
                WrBGR(d, From555(p));
            else if (p == k555 && j.hasRep)
                Wr32(d, j.rep);
            else
                Wr32(d, From555(p) | 0xFF000000u);
        });
        return true;
    case IF_A8R8G8B8:
        EachPixel(j, 2, 4, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            if (j.useKey && (p & 0x7FFF) == k555)
                Wr32(d, j.hasRep ? j.rep : From555(p));
            else
                Wr32(d, From555(p) | 0xFF000000u);
        });
        return true;
    case IF_A4R4G4B4:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            // Each channel drops its lowest bit, 31 becoming 15 and 16 becoming 8, and alpha is
            // set to full. The key is not looked at for this target.
            Wr16(d, 0xF000 | (((p >> 10) & 0x1F) >> 1) << 8 | (((p >> 5) & 0x1F) >> 1) << 4 | ((p & 0x1F) >> 1));
        });
        return true;
    default:
        return false;
    }
}

// The key is compared at 5-6-5 precision, before the pixel is reduced to 5-5-5. Green therefore
// still counts with six bits: values 32 and 33 are different here although both become 16 in the
// target.
bool FromR5G6B5(const Job& j)
{
    const u32 k565 = N565(j.key);
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd16(s);
            if (j.useKey && p == k565)
                Wr16(d, j.hasRep ? N555(j.rep) : R5G6B5To555(p));
            else
                Wr16(d, R5G6B5To555(p) | 0x8000);
        });
        return true;
    case IF_X1R5G5B5:
        EachPixel(j, 2, 2, [&](const u8* s, u8* d) { Wr16(d, R5G6B5To555(Rd16(s))); });
        return true;
    default:
        return false;
    }
}

bool FromR8G8B8(const Job& j)
{
    const u32 k555 = N555(j.key);
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5:
        EachPixel(j, 3, 2, [&](const u8* s, u8* d) {
            const u32 v = N555(Rd24(s));
            if (v == k555)
                Wr16(d, j.hasRep ? N555(j.rep) : v);
            else
                Wr16(d, v | 0x8000);
        });
        return true;
    case IF_X1R5G5B5:
        EachPixel(j, 3, 2, [&](const u8* s, u8* d) { Wr16(d, N555(Rd24(s))); });
        return true;
    case IF_R5G6B5:
        EachPixel(j, 3, 2, [&](const u8* s, u8* d) { Wr16(d, N565(Rd24(s))); });
        return true;
    case IF_X8R8G8B8:
        EachPixel(j, 3, 4, [&](const u8* s, u8* d) { Wr32(d, Rd24(s) | 0xFF000000u); });
        return true;
    case IF_A8R8G8B8:
        // The comparison uses all 24 bits, so only the exact key colour turns transparent, unlike
        // the narrowed comparison for A1R5G5B5.
        EachPixel(j, 3, 4, [&](const u8* s, u8* d) {
            const u32 c = Rd24(s);
            if (j.useKey && c == j.key)
                Wr32(d, j.hasRep ? j.rep : c);
            else
                Wr32(d, c | 0xFF000000u);
        });
        return true;
    default:
        return false;
    }
}

// X8R8G8B8 and A8R8G8B8 sources; the alpha byte is read only for A8R8G8B8.
bool From32(const Job& j)
{
    const bool alpha = j.src.ImageFormat() == IF_A8R8G8B8;
    // Compares the colour only. Callers pass it without the alpha byte, so a half transparent
    // pixel of the key colour matches too.
    auto keyed = [&](u32 c) { return j.useKey && c == j.key; };
    switch (j.dst.ImageFormat()) {
    case IF_A1R5G5B5:
        EachPixel(j, 4, 2, [&](const u8* s, u8* d) {
            const u32 c = Rd24(s);
            if (keyed(c))
                Wr16(d, N555(j.hasRep ? j.rep : c));
            else
                Wr16(d, N555(c) | 0x8000);
        });
        return true;
    case IF_X1R5G5B5:
        EachPixel(j, 4, 2, [&](const u8* s, u8* d) {
            const u32 c = Rd24(s);
            if (alpha && keyed(c))
                Wr16(d, j.hasRep ? N555(j.rep) : 0);
            else
                Wr16(d, N555(c));
        });
        return true;
    case IF_R5G6B5:
        EachPixel(j, 4, 2, [&](const u8* s, u8* d) { Wr16(d, N565(Rd24(s))); });
        return true;
    case IF_R8G8B8:
        EachPixel(j, 4, 3, [&](const u8* s, u8* d) { WrBGR(d, Rd24(s)); });
        return true;
    case IF_A8R8G8B8:
        // Equal formats without a key are a plain row copy, which ConvertInto does before it gets
        // to the converters.
        if (alpha && !j.useKey)
            return false;
        // Key pixels end with alpha 0, whatever alpha they had. Others keep the stored alpha of an
        // A8R8G8B8 source, or get 0xFF where the source has none.
        EachPixel(j, 4, 4, [&](const u8* s, u8* d) {
            const u32 p = Rd32(s), c = p & 0xFFFFFF;
            if (keyed(c))
                Wr32(d, j.hasRep ? j.rep : c);
            else
                Wr32(d, alpha ? p : (c | 0xFF000000u));
        });
        return true;
    case IF_A8:
        // Only alpha survives. A key pixel takes the lowest byte of the replacement, its blue
        // channel, as the alpha value, or 0 without one; an X8R8G8B8 source is otherwise opaque
        // throughout.
        EachPixel(j, 4, 1, [&](const u8* s, u8* d) {
            const u32 c = Rd24(s);
            if (keyed(c))
                *d = j.hasRep ? u8(j.rep) : 0;
            else
                *d = alpha ? s[3] : 0xFF;
        });
        return true;
    case IF_A4R4G4B4:
        EachPixel(j, 4, 2, [&](const u8* s, u8* d) {
            const u32 p = Rd32(s), c = p & 0xFFFFFF;
            // A source with alpha passes its top four alpha bits on and ignores the key:
            // 0x80FF8040 becomes 0x8F84. The key is used only where the source has no alpha of its
            // own.
            if (alpha)
                Wr16(d, (p >> 28) << 12 | N444(c));
            else if (keyed(c))
                Wr16(d, N444(j.hasRep ? j.rep : c));
            else
                Wr16(d, 0xF000 | N444(c));
        });
        return true;
    default:
        return false;
    }
}

// An alpha-only source has no colour to compare, so key and replacement play no part. For A8R8G8B8
// the alpha is put on white: 0x80 becomes 0x80FFFFFF.
bool FromA8(const Job& j)
{
    switch (j.dst.ImageFormat()) {
    case IF_A8R8G8B8:
        EachPixel(j, 1, 4, [](const u8* s, u8* d) { Wr32(d, (u32(*s) << 24) | 0xFFFFFFu); });
        return true;
    case IF_A8:
        EachPixel(j, 1, 1, [](const u8* s, u8* d) { *d = *s; });
        return true;
    case IF_X1R5G5B5:
        // Without alpha in the target the pixel becomes a two-colour mask: any alpha above 0 gives
        // white, even 1, and 0 gives black.
        EachPixel(j, 1, 2, [](const u8* s, u8* d) { Wr16(d, *s ? 0x7FFF : 0); });
        return true;
    case IF_R5G6B5:
        // Same rule as for 5-5-5, but the set colour is full red and blue without green.
        EachPixel(j, 1, 2, [](const u8* s, u8* d) { Wr16(d, *s ? 0xF81F : 0); });
        return true;
    default:
        return false;
    }
}

bool IsPacked(u32 format)
{
    return format == IF_PALETTED_4 || format == IF_PALETTED_1 || format == IF_PALETTED_2;
}

bool IsPaletted(u32 format)
{
    return format == IF_PALETTED_8 || IsPacked(format);
}

} // namespace

// Common path of all conversions: it checks the region, copies rows when the formats agree, and
// otherwise hands a Job to the converter of the source format. The target must already have its
// format, size and pixels. A width or height of 0 means the source's full size. The result always
// lands at the target's top-left pixel, and target pixels outside the region are left alone.
bool ImageData::ConvertInto(ImageData* target, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                            u32 replacement) const
{
    if (!target) {
        Log("ImageData::ConvertInto no targetdata");
        return false;
    }
    if (width == 0)
        width = m_width;
    if (height == 0)
        height = m_height;
    // Sources of less than a byte per pixel other than as a plain copy start at the top-left pixel.
    const bool sameCopy = target->m_format == m_format && !useKey;
    // Done ahead of the range check, so that the check sees the origin that is really used.
    if (!sameCopy && (m_format == IF_PALETTED_4 || m_format == IF_PALETTED_1))
        x = y = 0;
    // The sum is taken in 64 bits because a large x plus width could overflow an i32 and slip past
    // the comparison.
    if (x < 0 || y < 0 || width < 0 || height < 0 || i64(x) + width > m_width || i64(y) + height > m_height ||
        width > target->m_width || height > target->m_height) {
        Log("ImageData::ConvertInto region %d,%d %dx%d outside the images", x, y, width, height);
        return false;
    }
    // Only an image without width or height gets here with 0. Nothing to do counts as success, and
    // it must come before the pixel test because such an image has no buffer.
    if (width == 0 || height == 0)
        return true;
    if (!m_pixels || !target->m_pixels) {
        Log("ImageData::ConvertInto no pixels");
        return false;
    }
    if (sameCopy) {
        // Copies just the region's bytes per row, not the pitch, which may differ between the
        // images. The palette is not copied here; ConvertTo does that itself.
        const size_t bytes = static_cast<size_t>(LineSize(m_format, width));
        for (i32 row = 0; row < height; ++row)
            std::memcpy(target->RowAddress(row), PixelAddress(x, y + row), bytes);
        return true;
    }
    // The key's top byte is cut off, so a key given with alpha, such as 0xFFFF00FF, still matches
    // the 24-bit colours.
    const Job job{*this, *target, x, y, width, height, useKey != 0, key & 0xFFFFFF, replacement != 0,
                  replacement & 0xFFFFFF};
    bool done = false;
    switch (m_format) {
    case IF_PALETTED_8: done = FromPaletted8(job); break;
    case IF_A1R5G5B5: done = FromA1R5G5B5(job); break;
    case IF_X1R5G5B5: done = FromX1R5G5B5(job); break;
    case IF_R5G6B5: done = FromR5G6B5(job); break;
    case IF_R8G8B8: done = FromR8G8B8(job); break;
    case IF_X8R8G8B8:
    case IF_A8R8G8B8: done = From32(job); break;
    case IF_A8: done = FromA8(job); break;
    case IF_PALETTED_4:
    case IF_PALETTED_1: done = FromPackedPalette(job); break;
    default: break;
    }
    // A converter returns false for a target format it has no case for, before it has written any
    // pixel.
    if (!done)
        Log("ImageData::ConvertInto missing conversion code from %d to %d", static_cast<int>(m_format),
            static_cast<int>(target->m_format));
    return done;
}

// Converts into a temporary image and takes over its buffer only after success, so a failure
// leaves this image as it was.
bool ImageData::ConvertSelfTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                              u32 replacement)
{
    // With equal formats a key changes something only if the format has alpha to mark the key
    // pixels with; otherwise there is no work.
    if (format == m_format && (!useKey || !ImageFormatHasAlpha(format)))
        return true;
    // Only whole images are converted in place.
    if (x != 0 || y != 0 || (width != 0 && width != m_width) || (height != 0 && height != m_height)) {
        Log("ImageData::ConvertSelfTo region %d,%d %dx%d is not the whole image", x, y, width, height);
        return false;
    }
    ImageData converted;
    if (!converted.CreateData(m_width, m_height, format, pitch))
        return false;
    if (!ConvertInto(&converted, useKey, key, 0, 0, 0, 0, replacement)) {
        Log("ImageData::ConvertSelfTo Unsupported Conversion %d to %d (%d,%x)", static_cast<int>(m_format),
            static_cast<int>(format), useKey, key);
        return false;
    }
    // The old buffer has to go before the pointer is replaced, while m_ownsPixels still tells
    // whether it may be deleted.
    FreeData();
    m_pixels = converted.m_pixels;
    // Without this the temporary's destructor would delete the buffer that this image now uses.
    converted.m_pixels = nullptr;
    // The image may have been attached to foreign pixels before; the new buffer is its own and
    // must be deleted with it.
    m_ownsPixels = 1;
    m_format = format;
    m_lineSize = converted.m_lineSize;
    m_pitch = converted.m_pitch;
    m_colourKey = key;
    // The converter filled the temporary's palette together with the indices. Width and height
    // need no update, since only whole images are accepted.
    if (format == IF_PALETTED_8)
        m_palette = converted.m_palette;
    return true;
}

// Returns a new image of the region's size, which the caller must delete, or null on failure. This
// image is not changed.
ImageData* ImageData::ConvertTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                                u32 replacement) const
{
    if (width == 0)
        width = m_width;
    if (height == 0)
        height = m_height;
    ImageData* result = new ImageData;
    if (!result->CreateData(width, height, format, pitch)) {
        delete result;
        return nullptr;
    }
    // For equal formats without alpha the key is dropped, so that ConvertInto takes its plain
    // copy. Passing it on would fail for a pair such as R5G6B5 to R5G6B5, which has no converter
    // case.
    const bool convert = format != m_format || (useKey && ImageFormatHasAlpha(format));
    if (!ConvertInto(result, convert ? useKey : 0, key, x, y, width, height, replacement)) {
        delete result;
        if (convert)
            Log("ImageData::ConvertTo Unsupported Conversion %d to %d.\n", static_cast<int>(m_format),
                static_cast<int>(format));
        return nullptr;
    }
    // The plain copy moves only index bytes, so the colours they refer to must follow. After a
    // real conversion to 8 bits the palette was already set by the converter.
    if (!convert && IsPaletted(format))
        result->m_palette = m_palette;
    return result;
}

} // namespace Kelb::Graphic
