// Pixel buffer: a rectangle of pixels in one pixel format, with pitch, palette and colour key.
#pragma once
#include "Common/Grafik/ImageFormat.h"
#include "Common/Grafik/Palette.h"

namespace Kelb::Graphic {

class ImageData {
public:
    // Largest pixel buffer CreateData allocates.
    static constexpr u64 kMaxDataSize = u64(256) << 20;

    ImageData();
    ImageData(const ImageData& other);
    ImageData& operator=(const ImageData& other);
    virtual ~ImageData();

    // Converts the whole image in place; pitch 0 means the new line size.
    virtual bool ConvertSelfTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width,
                               i32 height, u32 replacement);
    // Takes the caller's memory without owning it.
    virtual void AttachData(i32 width, i32 height, i32 pitch, u32 format, u8* pixels);
    // New owned, zero-filled buffer; false (and an empty image) on bad sizes or failed allocation.
    virtual bool CreateData(i32 width, i32 height, u32 format, i32 pitch);
    // The same, but the buffer's bytes are left as the allocation gives them: for a caller that
    // writes every byte next.
    bool CreateUnfilled(i32 width, i32 height, u32 format, i32 pitch);

    // Writes the region (x, y, width, height; 0 = the image's size) into rows and columns from 0 of
    // a prepared target.
    bool ConvertInto(ImageData* target, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                     u32 replacement) const;
    // New converted image owned by the caller, or null.
    ImageData* ConvertTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                         u32 replacement) const;

    u8* Data() { return m_pixels; }
    const u8* Data() const { return m_pixels; }
    i32 Width() const { return m_width; }
    i32 Height() const { return m_height; }
    i32 Pitch() const { return m_pitch; }
    u32 ImageFormat() const { return m_format; }
    i32 LineSize() const { return static_cast<i32>(ImageFormatLineSize(m_format, m_width)); }
    static i32 LineSize(u32 format, i32 width) { return static_cast<i32>(ImageFormatLineSize(format, width)); }
    u64 DataSize() const { return u64(m_pitch > 0 ? m_pitch : 0) * u64(m_height > 0 ? m_height : 0); }
    u64 PackedSize() const { return u64(LineSize()) * u64(m_height > 0 ? m_height : 0); }
    u32 BitsPerPixel() const { return ImageFormatBitsPerPixel(m_format); }
    u32 BytesPerPixel() const { return ImageFormatBytesPerPixel(m_format); }
    bool HasPalette() const { return m_palette.Entries() > 0; }
    Palette& GetPalette() { return m_palette; }
    const Palette& GetPalette() const { return m_palette; }
    void SetPalette(const Palette& palette) { m_palette = palette; }
    u32 ColorKey() const { return m_colourKey; }
    void SetColorKey(u32 key) { m_colourKey = key; }
    u8 ColorKeyFlag() const { return m_colourKeyFlag; }
    void SetColorKeyFlag(u8 flag) { m_colourKeyFlag = flag; }
    u8 OwnsData() const { return m_ownsPixels; }
    void SetOwnsData(u8 owns) { m_ownsPixels = owns; }

    // Start of row y; the start of the buffer for a row outside the image.
    u8* RowAddress(i32 y);
    const u8* RowAddress(i32 y) const;
    // Byte holding pixel (x, y); the start of the buffer outside the image.
    u8* PixelAddress(i32 x, i32 y);
    const u8* PixelAddress(i32 x, i32 y) const;
    // Pixel as 0xAARRGGBB.
    u32 GetPixel(i32 x, i32 y) const;
    // Stored value without expansion.
    u32 GetRawPixel(i32 x, i32 y) const;

protected:
    void FreeData();
    void CopyFrom(const ImageData& other);
    bool Allocate(i32 width, i32 height, u32 format, i32 pitch, bool fill);

    u8* m_pixels = nullptr;
    i32 m_width = 0;
    i32 m_height = 0;
    i32 m_pitch = 0;
    i32 m_lineSize = 0;
    u32 m_colourKey = 0;
    u32 m_format = IF_UNKNOWN;
    Palette m_palette{0};
    u8 m_ownsPixels = 0;
    u8 m_colourKeyFlag = 0;
};

} // namespace Kelb::Graphic
