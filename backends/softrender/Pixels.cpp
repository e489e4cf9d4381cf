/*
 * Converts a stretch of one image row between its stored layout and 32-bit colours with alpha in
 * the top byte. DecodeRow and EncodeRow work alike: they check the range, find the row through the
 * pitch, then pick the bit layout by format. Narrow channels are widened on reading and cut by
 * shifts on writing. CanDecode and CanEncode repeat the formats of those switches, so a format
 * added to one place must be added to its partner. Nothing is kept between calls.
 */
#include "backends/softrender/Pixels.h"

using namespace Kelb::Graphic;

namespace SoftRender {
namespace {

// Scales so that 31 gives exactly 255; the division rounds down, so 16 gives 4080 / 31 = 131.
// Shifting right by 3 in EncodeRow gives 16 back, so a decoded channel survives being written
// again.
u32 Expand5(u32 c) { return c * 255 / 31; }
u32 Expand6(u32 c) { return c * 255 / 63; }

u32 PaletteColour(const Palette& palette, u32 index)
{
    // Pixel data may hold an index past the palette's end; it shows as opaque black instead of
    // reading outside the palette.
    if (index >= palette.Entries()) return 0xFF000000u;
    return 0xFF000000u | (u32(palette.Red(index)) << 16) | (u32(palette.Green(index)) << 8) | palette.Blue(index);
}

// Low byte first whatever the processor's byte order, and p may be odd.
u16 Read16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
void Write16(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

} // namespace

bool CanDecode(u32 format)
{
    switch (format) {
    case IF_PALETTED_8: case IF_A1R5G5B5: case IF_X1R5G5B5: case IF_R5G6B5: case IF_R8G8B8: case IF_X8R8G8B8:
    case IF_A8R8G8B8: case IF_A8: case IF_A4R4G4B4: case IF_PALETTED_4: case IF_PALETTED_1: case IF_PALETTED_2:
        return true;
    default:
        return false;
    }
}

bool CanEncode(u32 format)
{
    // The paletted formats are left out: EncodeRow has no search for the nearest palette entry.
    switch (format) {
    case IF_A1R5G5B5: case IF_X1R5G5B5: case IF_R5G6B5: case IF_R8G8B8: case IF_X8R8G8B8: case IF_A8R8G8B8:
    case IF_A8: case IF_A4R4G4B4:
        return true;
    default:
        return false;
    }
}

bool DecodeRow(const ImageData& image, i32 y, i32 x0, i32 n, u32* out)
{
    // A range that leaves the row is refused whole, not clipped, and out stays untouched.
    if (y < 0 || y >= image.Height() || x0 < 0 || n < 0 || x0 + n > image.Width() || !image.Data()) return false;
    const u8* row = image.Data() + size_t(y) * size_t(image.Pitch());
    const Palette& pal = image.GetPalette();
    switch (image.ImageFormat()) {
    case IF_PALETTED_8:
        for (i32 i = 0; i < n; ++i) out[i] = PaletteColour(pal, row[x0 + i]);
        return true;
    case IF_PALETTED_4:
    case IF_PALETTED_2:
    case IF_PALETTED_1: {
        const u32 bits = image.ImageFormat() == IF_PALETTED_4 ? 4 : image.ImageFormat() == IF_PALETTED_2 ? 2 : 1;
        const u32 mask = (1u << bits) - 1;
        for (i32 i = 0; i < n; ++i) {
            const u32 bit = u32(x0 + i) * bits;
            // The leftmost pixel sits in the highest bits of its byte. With 2 bits, column 5
            // starts at bit 10: byte 1, shift 8 - 2 - 2 = 4.
            const u32 shift = 8 - bits - (bit & 7);
            out[i] = PaletteColour(pal, (row[bit >> 3] >> shift) & mask);
        }
        return true;
    }
    case IF_A8:
        // Alpha-only pixels become white, so 0x80 gives 0x80FFFFFF.
        for (i32 i = 0; i < n; ++i) out[i] = (u32(row[x0 + i]) << 24) | 0xFFFFFFu;
        return true;
    case IF_A1R5G5B5:
    case IF_X1R5G5B5: {
        const bool alpha = image.ImageFormat() == IF_A1R5G5B5;
        for (i32 i = 0; i < n; ++i) {
            const u32 p = Read16(row + 2 * (x0 + i));
            // Without an alpha channel the top bit is ignored and the pixel is opaque.
            const u32 a = (!alpha || (p & 0x8000)) ? 0xFF000000u : 0;
            out[i] = a | (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) | Expand5(p & 31);
        }
        return true;
    }
    case IF_R5G6B5:
        for (i32 i = 0; i < n; ++i) {
            const u32 p = Read16(row + 2 * (x0 + i));
            out[i] = 0xFF000000u | (Expand5((p >> 11) & 31) << 16) | (Expand6((p >> 5) & 63) << 8) | Expand5(p & 31);
        }
        return true;
    case IF_A4R4G4B4:
        for (i32 i = 0; i < n; ++i) {
            const u32 p = Read16(row + 2 * (x0 + i));
            // Times 17 repeats the four bits: 0xA becomes 0xAA, and 15 becomes 255.
            out[i] = (((p >> 12) & 15) * 17) << 24 | (((p >> 8) & 15) * 17) << 16 | (((p >> 4) & 15) * 17) << 8 |
                     (p & 15) * 17;
        }
        return true;
    case IF_R8G8B8:
        for (i32 i = 0; i < n; ++i) {
            const u8* p = row + 3 * (x0 + i);
            out[i] = 0xFF000000u | (u32(p[2]) << 16) | (u32(p[1]) << 8) | p[0];
        }
        return true;
    case IF_X8R8G8B8:
    case IF_A8R8G8B8: {
        const bool alpha = image.ImageFormat() == IF_A8R8G8B8;
        for (i32 i = 0; i < n; ++i) {
            const u8* p = row + 4 * (x0 + i);
            const u32 v = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
            out[i] = alpha ? v : (v | 0xFF000000u);
        }
        return true;
    }
    default:
        return false;
    }
}

bool EncodeRow(ImageData& image, i32 y, i32 x0, i32 n, const u32* in)
{
    if (y < 0 || y >= image.Height() || x0 < 0 || n < 0 || x0 + n > image.Width() || !image.Data()) return false;
    u8* row = image.Data() + size_t(y) * size_t(image.Pitch());
    for (i32 i = 0; i < n; ++i) {
        const u32 c = in[i];
        const u32 a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        const i32 x = x0 + i;
        switch (image.ImageFormat()) {
        // One bit of alpha remains: 128 and above is stored as opaque, anything lower as clear.
        case IF_A1R5G5B5: Write16(row + 2 * x, (a >= 128 ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3); break;
        case IF_X1R5G5B5: Write16(row + 2 * x, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3); break;
        case IF_R5G6B5: Write16(row + 2 * x, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3); break;
        case IF_A4R4G4B4: Write16(row + 2 * x, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4); break;
        case IF_A8: row[x] = u8(a); break;
        case IF_R8G8B8:
            row[3 * x] = u8(b);
            row[3 * x + 1] = u8(g);
            row[3 * x + 2] = u8(r);
            break;
        case IF_X8R8G8B8:
        case IF_A8R8G8B8: {
            // The unused byte is written as 255, whatever alpha came in.
            const u32 v = image.ImageFormat() == IF_A8R8G8B8 ? c : (c | 0xFF000000u);
            row[4 * x] = u8(v);
            row[4 * x + 1] = u8(v >> 8);
            row[4 * x + 2] = u8(v >> 16);
            row[4 * x + 3] = u8(v >> 24);
            break;
        }
        default:
            // Reached on the first pixel, before any byte of the row has changed.
            return false;
        }
    }
    return true;
}

} // namespace SoftRender
