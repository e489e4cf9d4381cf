/*
 * Holds one picture as tightly packed rows of 1 to 32 bits a pixel, with a colour key in the same
 * raw form, and owns both the pixels and an optional list of transparent and opaque runs. Create
 * is the one place that sets up the pixel buffer; constructors, CopyFrom, Convert and SubImage go
 * through it. RawAt and SetRawAt carry the pixel layout of each depth, and Compress, Convert and
 * SubImage work on top of them. A failed Create leaves an empty image of depth 0, which callers
 * can test.
 */
#include "Common/Grafik/Image.h"

#include "Common/Grafik/GrafikLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Kelb::Graphic {

namespace {

// Keeps the top five bits of each 8-bit channel and drops the rest: 0xFF8040 gives 31, 16, 8,
// packed as 0x7E08.
u32 N555(u32 c) { return ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F); }
u32 N565(u32 c) { return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F); }
// Scales so that both ends of the range are met: 31 becomes 255 and 16 becomes 131. A plain shift
// by 3 would stop at 248.
u32 E5(u32 c) { return c * 255 / 31; }
u32 E6(u32 c) { return c * 255 / 63; }

// Colour of a raw value of the given depth as 0x00RRGGBB, the way Convert widens pixels.
u32 Widen15(u32 p) { return E5((p >> 10) & 0x1F) << 16 | E5((p >> 5) & 0x1F) << 8 | E5(p & 0x1F); }
// Widens by shifting only, so the low bits stay 0 and 0xFFFF becomes 0xF8FCF8, not full white.
u32 Shift16(u32 p) { return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3; }
// Red and blue only move; green is scaled from five to six bits with rounding. Green 16 becomes
// (16 * 63 + 15) / 31 = 33, and 31 becomes 63.
u32 P15To16(u32 p) { return (p & 0x7C00) << 1 | (((p >> 5) & 0x1F) * 63 + 15) / 31 << 5 | (p & 0x1F); }
// Green loses its lowest bit, the reason for the shift by 6 instead of 5.
u32 P16To15(u32 p) { return ((p >> 11) & 0x1F) << 10 | ((p >> 6) & 0x1F) << 5 | (p & 0x1F); }

bool SupportedDepth(u32 depth)
{
    switch (depth) {
    case 1: case 2: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
    }
}

} // namespace

Image::Image(u16 width, u16 height, u8 depth, u32 reserved, u32 colourKey)
{
    Create(width, height, depth, reserved, colourKey);
}

// Copies the rows byte for byte, without converting colours; the palette is not taken over. On
// null or a refused format or size the image stays empty with depth 0, which SaveSet in
// FormatZUB.cpp relies on.
Image::Image(const ImageData* image)
{
    if (!image)
        return;
    u8 depth = 0;
    switch (image->ImageFormat()) {
    case IF_PALETTED_8: case IF_A8: depth = 8; break;
    case IF_A1R5G5B5: case IF_X1R5G5B5: depth = 15; break; // both are 5-5-5
    case IF_R5G6B5: depth = 16; break;
    case IF_R8G8B8: depth = 24; break;
    case IF_X8R8G8B8: case IF_A8R8G8B8: depth = 32; break;
    case IF_PALETTED_4: depth = 4; break;
    case IF_PALETTED_1: depth = 1; break;
    case IF_PALETTED_2: depth = 2; break;
    default:
        Log("Cannot create image from ImageData Format %d\n", static_cast<int>(image->ImageFormat()));
        return;
    }
    if (image->Width() > 0xFFFF || image->Height() > 0xFFFF) {
        Log("Cannot create image from ImageData of %d x %d", image->Width(), image->Height());
        return;
    }
    // Create also succeeds for a size of zero but then leaves no buffer, so the pointer is tested
    // as well.
    if (!Create(u16(image->Width()), u16(image->Height()), depth, 0, 0) || !m_pixels || !image->Data())
        return;
    const u32 line = GetLineSize();
    for (u32 y = 0; y < m_height; ++y)
        std::memcpy(m_pixels + size_t(y) * line, image->RowAddress(i32(y)), line);
}

Image::Image(const Image& image)
{
    CopyFrom(image);
}

Image::Image(const Image* image)
{
    if (image)
        CopyFrom(*image);
}

Image& Image::operator=(const Image& image)
{
    // CopyFrom frees this image before it reads the other, so assigning an image to itself would
    // lose the pixels.
    if (this != &image)
        CopyFrom(image);
    return *this;
}

Image::~Image()
{
    Free();
}

// Create has already dropped the old run list, so it is copied separately. If memory for it runs
// out, the copy simply has no list.
void Image::CopyFrom(const Image& image)
{
    Create(image.m_width, image.m_height, image.m_depth, image.m_reserved, image.m_colourKey);
    if (!image.m_pixels)
        Log("Fehler: Image::Image( const Image& image ): image.GetData()==NULL!");
    else if (m_pixels)
        std::memcpy(m_pixels, image.m_pixels, GetSize());
    if (image.m_compressList && image.m_compressListSize) {
        m_compressList = new (std::nothrow) u8[image.m_compressListSize];
        if (m_compressList) {
            std::memcpy(m_compressList, image.m_compressList, image.m_compressListSize);
            m_compressListSize = image.m_compressListSize;
        }
    }
}

void Image::Free()
{
    delete[] m_pixels;
    delete[] m_compressList;
    // Cleared pointers make a second Free harmless, since delete[] accepts null.
    m_pixels = m_compressList = nullptr;
    m_depth = 0;
    m_width = m_height = 0;
    m_compressListSize = m_reserved = m_colourKey = 0;
}

// Depth 15 occupies two whole bytes: for width 10 that is 20 bytes, where 15 * 10 / 8 would give
// 18. Below 8 bits the line is rounded up to a full byte, so width 10 at depth 1 takes 2 bytes.
// Rows get no further padding.
u32 Image::LineSize(u8 depth, u32 width)
{
    if (depth == 15)
        return 2 * width;
    if (depth >= 8)
        return depth * width / 8;
    return (depth * width + 7) / 8;
}

// The old content is gone even when this fails. The fields are set only after the allocation has
// worked, so size and depth never describe a missing buffer, except for a picture of zero bytes,
// which counts as success.
bool Image::Create(u16 width, u16 height, u8 depth, u32 reserved, u32 colourKey)
{
    Free();
    // Computed in 64 bits: 65535 x 65535 pixels at four bytes would wrap a u32 and pass the limit.
    const u64 size = u64(LineSize(depth, width)) * height;
    if (size > ImageData::kMaxDataSize) {
        Log("Fehler: Image.Create %u x %u at depth %u is too large.", unsigned(width), unsigned(height),
            unsigned(depth));
        return false;
    }
    u8* pixels = nullptr;
    if (size) {
        // The trailing parentheses zero the buffer.
        pixels = new (std::nothrow) u8[size]();
        if (!pixels) {
            Log("Fehler: Image.Create Could'nt allocate %llu bytes.", static_cast<unsigned long long>(size));
            return false;
        }
    }
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_reserved = reserved;
    m_colourKey = colourKey;
    return true;
}

// Bytes per pixel. Depths below 8 have no whole number of them, so they log and return 0.
u32 Image::GetFaktor() const
{
    switch (m_depth) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default:
        Log("Fehler: Image.GetFaktor Unsupported Format %u.", unsigned(m_depth));
        return 0;
    }
}

// Tests neither pixels nor bounds; callers must. Below 8 bits the leftmost pixel sits in the
// highest bits: at depth 4 the byte 0x5A holds 5, then A. Wider values are put together low byte
// first, independent of the machine's byte order.
u32 Image::RawAt(u32 x, u32 y) const
{
    const u8* row = m_pixels + size_t(y) * GetLineSize();
    switch (m_depth) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2: return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
    case 4: return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 15: case 16: { const u8* p = row + 2 * x; return u32(p[0]) | u32(p[1]) << 8; }
    case 24: { const u8* p = row + 3 * x; return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16; }
    case 32: { const u8* p = row + 4 * x; return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
    default: return 0;
    }
}

// The counterpart of RawAt, with the same preconditions. Where pixels share a byte, only the
// pixel's own bits are replaced: at depth 2, writing 1 at x = 1 into 0xFF shifts by 4 and gives
// 0xDF.
void Image::SetRawAt(u32 x, u32 y, u32 v)
{
    u8* row = m_pixels + size_t(y) * GetLineSize();
    switch (m_depth) {
    case 1: { const u8 bit = u8(0x80 >> (x % 8)); row[x / 8] = (v & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit); break; }
    case 2: { const int s = 6 - 2 * (x % 4); row[x / 4] = u8((row[x / 4] & ~(3 << s)) | ((v & 3) << s)); break; }
    case 4: { const int s = (x & 1) ? 0 : 4; row[x / 2] = u8((row[x / 2] & ~(0xF << s)) | ((v & 0xF) << s)); break; }
    case 8: row[x] = u8(v); break;
    case 15: case 16: row[2 * x] = u8(v); row[2 * x + 1] = u8(v >> 8); break;
    case 24: row[3 * x] = u8(v); row[3 * x + 1] = u8(v >> 8); row[3 * x + 2] = u8(v >> 16); break;
    case 32: for (int i = 0; i < 4; ++i) row[4 * x + i] = u8(v >> (8 * i)); break;
    default: break;
    }
}

// The checked way to read. Unlike RawAt it refuses depths below 8 and returns 0, which can also be
// a real pixel value.
u32 Image::GetPixel(u32 x, u32 y) const
{
    if (!m_pixels || x >= m_width || y >= m_height)
        return 0;
    switch (m_depth) {
    case 8: case 15: case 16: case 24: case 32: return RawAt(x, y);
    default:
        Log("Fehler: Image.GetPixel Unsupported Format %lu.", static_cast<unsigned long>(m_depth));
        return 0;
    }
}

void Image::SetPixel(u32 x, u32 y, u32 value)
{
    if (!m_pixels || x >= m_width || y >= m_height)
        return;
    switch (m_depth) {
    case 8: case 15: case 16: case 24: case 32: SetRawAt(x, y, value); break;
    default: Log("Fehler: Image.GetPixel Unsupported Format %lu.", static_cast<unsigned long>(m_depth)); break;
    }
}

// The key is kept as a raw pixel value because Compress compares it with RawAt directly. Up to
// depth 8 the argument is therefore stored as an index, not as a colour.
void Image::SetColorKey(u32 rgb)
{
    switch (m_depth) {
    case 15: m_colourKey = N555(rgb); break;
    case 16: m_colourKey = N565(rgb); break;
    case 1: case 2: case 4: case 8: case 24: case 32: m_colourKey = rgb; break;
    default: break;
    }
}

u32 Image::ColorKeyRGB(const Palette* palette) const
{
    switch (m_depth) {
    case 1: case 2: case 4: case 8:
        // Without a palette the raw index itself comes back.
        return palette ? palette->Colour(m_colourKey) : m_colourKey;
    case 15: return Widen15(m_colourKey);
    case 16:
        return E5((m_colourKey >> 11) & 0x1F) << 16 | E6((m_colourKey >> 5) & 0x3F) << 8 | E5(m_colourKey & 0x1F);
    default: return m_colourKey;
    }
}

// The caller owns the result. Null means that the depth has no matching format or that creating
// the data failed.
ImageData* Image::ToImageData() const
{
    const u32 format = DepthToImageFormat(m_depth);
    if (format == IF_UNKNOWN)
        return nullptr;
    ImageData* data = new ImageData;
    if (!data->CreateData(m_width, m_height, format, 0)) {
        delete data;
        return nullptr;
    }
    const u32 line = GetLineSize();
    if (m_pixels)
        for (u32 y = 0; y < m_height; ++y)
            std::memcpy(data->RowAddress(i32(y)), m_pixels + size_t(y) * line, line);
    return data;
}

// Each row becomes a 16-bit byte count, low byte first, followed by run bytes: bit 7 marks
// transparent, the low seven bits give the length. In a row of 300, 200 transparent and 100 opaque
// pixels give 03 00 FF C9 64. With store false only the size is worked out and an existing list
// stays.
u32 Image::Compress(bool store)
{
    std::vector<u8> list;
    std::vector<u8> row;
    for (u32 y = 0; y < m_height && m_pixels; ++y) {
        row.clear();
        u32 x = 0;
        while (x < m_width) {
            // The whole raw value must match; at depth 32 that includes the top byte.
            const bool transparent = RawAt(x, y) == m_colourKey;
            u32 end = x + 1;
            while (end < m_width && (RawAt(end, y) == m_colourKey) == transparent)
                ++end;
            const u8 flag = transparent ? 0x80 : 0;
            u32 length = end - x;
            // Length 0 is reserved for a run over the full width, whatever that width is.
            if (x == 0 && end == m_width) {
                row.push_back(flag); // one run covers the row
            } else {
                // Stopping at 127 leaves a rest of 1 to 127, so a split run never ends in the
                // reserved length 0.
                for (; length > 127; length -= 127)
                    row.push_back(flag | 0x7F);
                row.push_back(u8(flag | length));
            }
            x = end;
        }
        // Two bytes are enough: a row has at most 65535 pixels and no more run bytes than pixels.
        list.push_back(u8(row.size()));
        list.push_back(u8(row.size() >> 8));
        list.insert(list.end(), row.begin(), row.end());
    }
    const u32 size = u32(list.size());
    if (!store)
        return size;
    delete[] m_compressList;
    m_compressList = nullptr;
    m_compressListSize = 0;
    if (size == 0)
        return 0;
    m_compressList = new (std::nothrow) u8[size];
    if (!m_compressList) {
        Log("Fehler: Image.Compress Could'nt allocate memory for List.");
        return 0;
    }
    std::memcpy(m_compressList, list.data(), size);
    m_compressListSize = size;
    return size;
}

// Walks the list as Compress lays it out and tests every count before reading behind it. Each row
// must add up to exactly the image width.
bool Image::CompressListValid() const
{
    if (!m_compressList)
        return false;
    u64 pos = 0;
    for (u32 y = 0; y < m_height; ++y) {
        if (pos + 2 > m_compressListSize)
            return false;
        const u32 n = u32(m_compressList[pos]) | u32(m_compressList[pos + 1]) << 8;
        pos += 2;
        if (pos + n > m_compressListSize)
            return false;
        u32 pixels = 0;
        for (u32 k = 0; k < n; ++k) {
            const u32 length = m_compressList[pos + k] & 0x7F;
            // Length 0 covers the whole row, so it is accepted only as the row's sole byte.
            if (length == 0) {
                if (n != 1)
                    return false;
                pixels = m_width;
            } else {
                pixels += length;
            }
            if (pixels > m_width)
                return false;
        }
        if (pixels != m_width)
            return false;
        pos += n;
    }
    // Bytes left over after the last row also make the list invalid.
    return pos == m_compressListSize;
}

// False also when the image already has the new depth, so it does not always mean failure. In each
// failing case the image is left as it was.
bool Image::Convert(u8 newDepth, const Palette* palette)
{
    if (newDepth == m_depth)
        return false;
    if (!SupportedDepth(m_depth) || m_depth < 8) {
        Log("Fehler: Image.Convert Unsupported Format %lu.", static_cast<unsigned long>(m_depth));
        return false;
    }
    // Colour of a raw value as the new depth stores it (pixels and colour key alike).
    u32 (*rule)(u32, const Palette*) = nullptr;
    // Old and new depth form one decimal number: 8 to 16 is 816.
    switch (m_depth * 100 + newDepth) {
    case 815: rule = [](u32 v, const Palette* p) { return N555(p->Colour(v)); }; break;
    case 816: rule = [](u32 v, const Palette* p) { return N565(p->Colour(v)); }; break;
    case 824: case 832: rule = [](u32 v, const Palette* p) { return p->Colour(v); }; break;
    case 1516: rule = [](u32 v, const Palette*) { return P15To16(v); }; break;
    case 1524: case 1532: rule = [](u32 v, const Palette*) { return Widen15(v); }; break;
    case 1615: rule = [](u32 v, const Palette*) { return P16To15(v); }; break;
    case 1624: rule = [](u32 v, const Palette*) { return Shift16(v); }; break;
    case 2415: case 3215: rule = [](u32 v, const Palette*) { return N555(v); }; break;
    case 2416: case 3216: rule = [](u32 v, const Palette*) { return N565(v); }; break;
    // The top byte is cleared in both directions, so a 32-bit result carries 0 there.
    case 2432: case 3224: rule = [](u32 v, const Palette*) { return v & 0xFFFFFF; }; break;
    default:
        Log("Fehler: Image.Convert Baustelle (%d to %d).", int(m_depth), int(newDepth));
        return false;
    }
    // The rules for depth 8 use the palette pointer unchecked, so this must come before the first
    // call of rule, which is the key conversion below.
    if (m_depth == 8 && !palette) {
        Log("Fehler: Image.Convert No Palette (%d to %d).", int(m_depth), int(newDepth));
        return false;
    }
    Image converted;
    if (!converted.Create(m_width, m_height, newDepth, m_reserved, rule(m_colourKey, palette)))
        return false;
    if (m_pixels)
        for (u32 y = 0; y < m_height; ++y)
            for (u32 x = 0; x < m_width; ++x)
                converted.SetRawAt(x, y, rule(RawAt(x, y), palette));
    // After the swap the temporary holds the old pixels and frees them in its destructor.
    std::swap(m_pixels, converted.m_pixels);
    m_depth = newDepth;
    m_colourKey = converted.m_colourKey;
    return true;
}

// The caller owns the result. The area is cut at the right and bottom edges: x = 90 and width 20
// in an image 100 wide give 10 columns. A start outside the image or an empty area gives null.
Image* Image::SubImage(u16 x, u16 y, u16 width, u16 height) const
{
    if (!m_pixels || x >= m_width || y >= m_height)
        return nullptr;
    const u16 w = std::min<u16>(width, u16(m_width - x));
    const u16 h = std::min<u16>(height, u16(m_height - y));
    if (w == 0 || h == 0)
        return nullptr;
    Image* sub = new Image(w, h, m_depth, m_reserved, m_colourKey);
    if (!sub->m_pixels) {
        delete sub;
        return nullptr;
    }
    // Copying by pixel rather than by byte lets the area start inside a byte at depths below 8.
    // The run list is not carried over.
    for (u32 row = 0; row < h; ++row)
        for (u32 col = 0; col < w; ++col)
            sub->SetRawAt(col, row, RawAt(x + col, y + row));
    return sub;
}

} // namespace Kelb::Graphic
