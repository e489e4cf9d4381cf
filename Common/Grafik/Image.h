// Compact image record: pixels of a bit depth, a colour key and an optional transparency run list.
#pragma once
#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/Palette.h"

#include <vector>

class IIOStream;

namespace Kelb::Graphic {

class GFXPage;

class Image {
public:
    Image() = default;
    Image(u16 width, u16 height, u8 depth, u32 reserved, u32 colourKey);
    explicit Image(const char* fileName);
    // Reads a whole single-image ZUB file from the stream, then closes it.
    explicit Image(IIOStream& stream);
    // Pixels of formats 1-8 and 11-13 copied; any other format gives an empty image.
    explicit Image(const ImageData* image);
    Image(const Image& image);
    explicit Image(const Image* image);
    Image& operator=(const Image& image);
    ~Image();

    void Free();
    // Zero-filled pixels of line size x height bytes; false (and an empty image) when too large.
    bool Create(u16 width, u16 height, u8 depth, u32 reserved, u32 colourKey);

    u8* GetData() { return m_pixels; }
    const u8* GetData() const { return m_pixels; }
    const u8* CompressList() const { return m_compressList; }
    u32 CompressListSize() const { return m_compressListSize; }
    u16 Width() const { return m_width; }
    u16 Height() const { return m_height; }
    u8 Depth() const { return m_depth; }
    u32 Reserved() const { return m_reserved; }
    u32 ColorKey() const { return m_colourKey; }
    u32 GetLineSize() const { return LineSize(m_depth, m_width); }
    u64 GetSize() const { return u64(GetLineSize()) * m_height; }
    u32 GetFaktor() const;
    static u32 LineSize(u8 depth, u32 width);

    // Raw stored value (depths 8, 15, 16, 24, 32); 0 outside the image.
    u32 GetPixel(u32 x, u32 y) const;
    void SetPixel(u32 x, u32 y, u32 value);
    // Stores a 0x00RRGGBB colour in the image's own depth.
    void SetColorKey(u32 rgb);
    // The colour key as 0x00RRGGBB.
    u32 ColorKeyRGB(const Palette* palette) const;
    // New ImageData of the depth's pixel format (caller owns), or null.
    ImageData* ToImageData() const;

    // Builds the run list; with store false only its size is computed. Returns the size.
    u32 Compress(bool store);
    // True when the run list describes exactly this image's rows.
    bool CompressListValid() const;
    // Changes the depth in place; the colour key is converted with the pixels.
    bool Convert(u8 newDepth, const Palette* palette);
    // New image holding the area at (x, y), clipped to this image; null when nothing is inside.
    Image* SubImage(u16 x, u16 y, u16 width, u16 height) const;

    // Page operations: the page's origin and clip rectangle apply.
    // Copies the page area at (x, y) of the image's size into the image (same depth).
    bool GetFromPage(GFXPage* page, i32 x, i32 y);
    // Creates the image at the page's depth, then GetFromPage.
    bool GetNewImage(GFXPage* page, i32 x, i32 y, u16 width, u16 height);
    // Draws the image; flags: 0x0001 key, 0x0002/0x0004 mirror (keyed), 0x0400 run list,
    // 0x1000 run list when there is one, 0x0800 alpha through the run list with the mask's
    // colour, 0x0100 the mask's 8-bit pixels as alpha, 0x0040 shadow mask, 0x0200 half blend.
    bool PutImage(GFXPage* page, i32 x, i32 y, u16 flags, Image* mask);
    bool PutCompressed(GFXPage* page, i32 x, i32 y);
    bool PutCompressedAlpha(GFXPage* page, i32 x, i32 y, const Image* mask);
    bool PutCompressedAlphaMask(GFXPage* page, i32 x, i32 y, const Image* mask);
    // Pixels equal to fromIndex drawn as toIndex (depth 8), key pixels skipped.
    bool PutImageReplaceColor(GFXPage* page, i32 x, i32 y, u8 fromIndex, u8 toIndex);
    // Rows scaled horizontally by factors interpolated along the table, centred.
    bool PutImageScale(GFXPage* page, i32 x, i32 y, const f32* factors, f32 start, u32 count);

    bool Load(const char* fileName);
    bool LoadAt(IIOStream& stream, u8 depth);
    bool Save(const char* fileName, bool compressed, const Palette* palette);
    bool SaveAt(IIOStream& stream) const;
    bool LoadBTN(const char* fileName, u8 depth);
    bool LoadBTNAt(IIOStream& stream, u8 depth);
    bool LoadTGA(const char* fileName);

private:
    // Raw value of any depth, sub-byte depths included; no checks.
    u32 RawAt(u32 x, u32 y) const;
    void SetRawAt(u32 x, u32 y, u32 value);
    bool ReadFile(IIOStream& stream);
    bool ReadCompressList(IIOStream& stream);
    void CopyFrom(const Image& image);
    // Transparent pixels of a row by the run list (true = skip); the list must be valid.
    void RowTransparency(u32 y, std::vector<bool>& out) const;
    // Opaque run pixels blended onto the page: alpha from alphaSource, colour constant or own.
    bool BlendRuns(GFXPage& page, i32 x, i32 y, const Image& alphaSource, bool constant, u32 colour);

    u8 m_depth = 0;
    u8* m_compressList = nullptr;
    u8* m_pixels = nullptr;
    u16 m_width = 0;
    u16 m_height = 0;
    u32 m_compressListSize = 0;
    u32 m_reserved = 0;
    u32 m_colourKey = 0;
};

} // namespace Kelb::Graphic

using Kelb::Graphic::Image;
