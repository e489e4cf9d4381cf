/*
 * Manages one pixel buffer together with its format, size, row pitch and palette, and reads single
 * pixels from it. Buffers are either allocated here and deleted by FreeData, or attached from
 * outside and merely forgotten; m_ownsPixels decides which. Creation, copying and assignment go
 * through Allocate, which first drops the old buffer and leaves an empty image on failure. Reads
 * go through PixelAddress, which applies the pitch, then GetRawPixel, which joins the stored
 * bytes, and GetPixel, which expands them to 0xAARRGGBB.
 */
#include "Common/Grafik/ImageData.h"

#include "Common/Grafik/GrafikLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Kelb::Graphic {

namespace {

// Maps 0..31 onto 0..255 rounding down, so 31 gives exactly 255 and 16 gives 131.
u32 Expand5(u32 c)
{
    return c * 255 / 31;
}

u32 Expand6(u32 c)
{
    return c * 255 / 63;
}

} // namespace

ImageData::ImageData() = default;

ImageData::ImageData(const ImageData& other)
{
    // Pitch 0 asks for rows without extra padding, so the copy's pitch may be smaller than the
    // source's. The copy owns its pixels even if the source was only attached.
    if (!ImageData::CreateData(other.m_width, other.m_height, other.m_format, 0))
        return;
    CopyFrom(other);
}

ImageData& ImageData::operator=(const ImageData& other)
{
    // CreateData frees the current pixels first, which on self-assignment would destroy the source
    // before it is copied.
    if (this == &other)
        return *this;
    if (CreateData(other.m_width, other.m_height, other.m_format, 0))
        CopyFrom(other);
    return *this;
}

ImageData::~ImageData()
{
    FreeData();
}

void ImageData::FreeData()
{
    // Size, format and the ownership flag stay as they are; only the pointer is cleared, so a
    // second call does nothing.
    if (m_ownsPixels)
        delete[] m_pixels;
    m_pixels = nullptr;
}

// Palette, key, flag and rows of a source of the same size (the buffer is already made).
void ImageData::CopyFrom(const ImageData& other)
{
    // Must run after CreateData, which resets the palette.
    m_palette = other.m_palette;
    m_colourKey = other.m_colourKey;
    m_colourKeyFlag = other.m_colourKeyFlag;
    if (!m_pixels || !other.m_pixels)
        return;
    const i64 bytes = std::min<i64>(LineSize(), other.LineSize());
    for (i32 y = 0; y < m_height; ++y)
        std::memcpy(RowAddress(y), other.RowAddress(y < other.m_height ? y : 0), static_cast<size_t>(bytes));
}

bool ImageData::CreateData(i32 width, i32 height, u32 format, i32 pitch)
{
    return Allocate(width, height, format, pitch, true);
}

bool ImageData::CreateUnfilled(i32 width, i32 height, u32 format, i32 pitch)
{
    return Allocate(width, height, format, pitch, false);
}

// Sizes are computed in 64 bits and checked before anything is allocated. On failure the size
// fields remain 0, but the format is already the new one.
bool ImageData::Allocate(i32 width, i32 height, u32 format, i32 pitch, bool fill)
{
    FreeData();
    m_width = m_height = m_pitch = m_lineSize = 0;
    m_format = format;
    m_ownsPixels = 1;
    if (width < 0 || height < 0 || pitch < 0) {
        Log("ImageData::CreateData invalid size %d x %d (pitch %d)", width, height, pitch);
        return false;
    }
    const i64 line = ImageFormatLineSize(format, width);
    // A pitch smaller than a row's bytes is raised to them, so rows cannot overlap; 0 gives the
    // smallest pitch.
    const i64 rowBytes = std::max<i64>(pitch, line);
    const u64 total = u64(rowBytes) * u64(height);
    if (rowBytes > 0x7FFFFFFF || total > kMaxDataSize) {
        Log("ImageData::CreateData new failed to alloc %llu bytes", static_cast<unsigned long long>(total));
        return false;
    }
    u8* buffer = nullptr;
    // An image without area is valid: it succeeds with a null buffer.
    if (total > 0) {
        // The trailing parentheses zero the bytes. Without them the content is undefined until the
        // caller has written it.
        buffer = fill ? new (std::nothrow) u8[total]() : new (std::nothrow) u8[total];
        if (!buffer) {
            Log("ImageData::CreateData new failed to alloc %llu bytes", static_cast<unsigned long long>(total));
            return false;
        }
    }
    m_pixels = buffer;
    m_width = width;
    m_height = height;
    m_lineSize = static_cast<i32>(line);
    m_pitch = static_cast<i32>(rowBytes);
    m_palette.Clear();
    if (u32 entries = ImageFormatPaletteEntries(format))
        m_palette.Create(entries);
    return true;
}

void ImageData::AttachData(i32 width, i32 height, i32 pitch, u32 format, u8* pixels)
{
    // Has to come before the flag is cleared, or an owned buffer would leak. The attached pixels
    // must outlive their use here, as they are neither copied nor deleted.
    FreeData();
    m_ownsPixels = 0;
    m_pixels = pixels;
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    m_format = format;
    // Reads the width and format members, so it must follow their assignment.
    m_lineSize = LineSize();
    m_pitch = pitch > 0 ? pitch : m_lineSize;
}

u8* ImageData::RowAddress(i32 y)
{
    return const_cast<u8*>(static_cast<const ImageData*>(this)->RowAddress(y));
}

const u8* ImageData::RowAddress(i32 y) const
{
    // A row outside the image yields the first row, not null, so callers that write must check the
    // range themselves.
    if (y < 0 || y >= m_height)
        return m_pixels;
    return m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_pitch);
}

u8* ImageData::PixelAddress(i32 x, i32 y)
{
    return const_cast<u8*>(static_cast<const ImageData*>(this)->PixelAddress(x, y));
}

const u8* ImageData::PixelAddress(i32 x, i32 y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return m_pixels;
    const u8* row = m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_pitch);
    if (u32 bytes = BytesPerPixel())
        return row + static_cast<size_t>(x) * bytes;
    // For formats below one byte per pixel this is the byte that holds the pixel, rounded down: at
    // 4 bits, x = 5 lies in byte 2.
    return row + static_cast<size_t>(x) * BitsPerPixel() / 8;
}

// Coordinates outside the image read the top-left pixel, following PixelAddress. Formats below one
// byte per pixel are logged and give 0.
u32 ImageData::GetRawPixel(i32 x, i32 y) const
{
    if (!m_pixels)
        return 0;
    const u8* p = PixelAddress(x, y);
    switch (m_format) {
    case IF_PALETTED_8:
    case IF_A8:
        return p[0];
    case IF_A1R5G5B5:
    case IF_X1R5G5B5:
    case IF_R5G6B5:
    case IF_A4R4G4B4:
        return u32(p[0]) | (u32(p[1]) << 8);
    case IF_R8G8B8:
        return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16);
    case IF_X8R8G8B8:
    case IF_A8R8G8B8:
        return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    default:
        Log("ImageData::GetPixel unsupported format %d\n", static_cast<int>(m_format));
        return 0;
    }
}

u32 ImageData::GetPixel(i32 x, i32 y) const
{
    switch (m_format) {
    case IF_PALETTED_8: {
        const u32 index = GetRawPixel(x, y);
        return 0xFF000000u | (u32(m_palette.Red(index)) << 16) | (u32(m_palette.Green(index)) << 8) |
               m_palette.Blue(index);
    }
    case IF_A8:
        return (GetRawPixel(x, y) << 24) | 0xFFFFFFu;
    case IF_A1R5G5B5:
    case IF_X1R5G5B5: {
        const u32 p = GetRawPixel(x, y);
        // X1R5G5B5 counts as opaque whatever bit 15 holds; A1R5G5B5 takes full or no alpha from
        // it.
        const u32 a = (m_format == IF_X1R5G5B5 || (p & 0x8000)) ? 0xFF000000u : 0;
        return a | (Expand5((p >> 10) & 0x1F) << 16) | (Expand5((p >> 5) & 0x1F) << 8) | Expand5(p & 0x1F);
    }
    case IF_R5G6B5: {
        const u32 p = GetRawPixel(x, y);
        return 0xFF000000u | (Expand5((p >> 11) & 0x1F) << 16) | (Expand6((p >> 5) & 0x3F) << 8) |
               Expand5(p & 0x1F);
    }
    case IF_R8G8B8:
    case IF_X8R8G8B8:
        return GetRawPixel(x, y) | 0xFF000000u;
    case IF_A8R8G8B8:
        return GetRawPixel(x, y);
    case IF_A4R4G4B4: {
        const u32 p = GetRawPixel(x, y);
        // Multiplying by 17 repeats the nibble in both halves of the byte: 8 becomes 0x88 and 15
        // becomes 0xFF.
        return (((p >> 12) & 0xF) * 17) << 24 | (((p >> 8) & 0xF) * 17) << 16 | (((p >> 4) & 0xF) * 17) << 8 |
               (p & 0xF) * 17;
    }
    default:
        Log("ImageData::GetPixel unsupported format %d\n", static_cast<int>(m_format));
        return 0;
    }
}

} // namespace Kelb::Graphic
