// TGA files: 18-byte header, identification field, optional colour map, pixel rows
// (uncompressed or run-length encoded).
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/ImageFormats.h"

#include <cstring>
#include <memory>

namespace Kelb::Graphic {

namespace {

struct TgaHeader {
    u8 idLength, mapType, imageType;
    u16 mapFirst, mapLength;
    u8 mapEntrySize;
    u16 width, height;
    u8 bitsPerPixel, descriptor;
};

// Takes the whole header as one block and joins two-byte fields low byte first: 40 01 is 0x0140,
// or 320. Bytes 8 to 11, the origin, are not kept.
bool ReadHeader(IIOStream& file, TgaHeader& h)
{
    u8 b[18];
    if (file.ReadBlock(b, 18) != 18)
        return false;
    h = {b[0], b[1], b[2], u16(b[3] | b[4] << 8), u16(b[5] | b[6] << 8), b[7], u16(b[12] | b[13] << 8),
         u16(b[14] | b[15] << 8), b[16], b[17]};
    return true;
}

// Colour of a colour-map entry of the given size as 0x00RRGGBB.
u32 MapEntryColour(const u8* e, u32 bits)
{
    switch (bits) {
    case 15:
    case 16: {
        const u32 p = u32(e[0]) | u32(e[1]) << 8;
        // Stretches each 5-bit part to 0 to 255 with the fraction cut off: 31 gives 255 and 16
        // gives 131, so 0x7C00 becomes 0xFF0000.
        return (((p >> 10) & 0x1F) * 255 / 31) << 16 | (((p >> 5) & 0x1F) * 255 / 31) << 8 | (p & 0x1F) * 255 / 31;
    }
    case 24:
    case 32: return u32(e[2]) << 16 | u32(e[1]) << 8 | e[0];
    // One grey byte is repeated in all three colours: 0x40 becomes 0x404040.
    case 8: return u32(e[0]) * 0x010101u;
    default: return 0;
    }
}

void ReadColourMap(IIOStream& file, const TgaHeader& h, ImageData& image)
{
    const u32 bits = h.mapEntrySize;
    const u32 bytes = ((bits == 15 ? 16 : bits) + 7) / 8;
    if (image.ImageFormat() != IF_PALETTED_8 || bytes == 0 || bytes > 4) {
        // Even an unused map has to be passed over, because the pixel data is read from the
        // current position with no seek.
        SkipBytes(file, u64(h.mapLength) * bytes);
        return;
    }
    for (u32 i = 0; i < h.mapLength; ++i) {
        u8 e[4] = {};
        if (file.ReadBlock(e, bytes) != bytes)
            return;
        // The map may start above 0: with a first entry of 16, the first colour read goes to index
        // 16.
        const u32 index = u32(h.mapFirst) + i;
        if (index < 256) { // entries past the palette are dropped
            const u32 rgb = MapEntryColour(e, bits);
            image.GetPalette().SetColor(index, u8(rgb >> 16), u8(rgb >> 8), u8(rgb));
        }
    }
}

// Counts pixels over the whole picture rather than per row, so a packet may run on across the end
// of a row. When the stream ends early, the pixels not reached keep the value from CreateData.
void DecodeRle(IIOStream& file, ImageData& image, bool topDown)
{
    const u32 bpp = image.BytesPerPixel();
    const u64 width = u64(image.Width()), total = width * u64(image.Height());
    // Turns the running count into a row and a column: at width 10, pixel 23 lies in row 2, column
    // 3. The row is then mirrored for pictures stored bottom up.
    auto at = [&](u64 placed) {
        const i32 row = i32(placed / width);
        return image.RowAddress(topDown ? row : image.Height() - 1 - row) + (placed % width) * bpp;
    };
    u64 placed = 0;
    u8 pixel[4];
    while (placed < total) {
        u8 head;
        if (file.ReadBlock(&head, 1) != 1)
            return;
        // The low seven bits hold the count less one. A head of 0x83 repeats one pixel four times,
        // while 0x03 is followed by four separate pixels.
        const u32 count = (head & 0x7F) + 1;
        if (head & 0x80) {
            if (file.ReadBlock(pixel, bpp) != bpp)
                return;
            // The second condition cuts off a packet that is longer than the rest of the picture,
            // which would otherwise write behind the last row.
            for (u32 k = 0; k < count && placed < total; ++k)
                std::memcpy(at(placed++), pixel, bpp);
        } else {
            for (u32 k = 0; k < count && placed < total; ++k)
                if (file.ReadBlock(at(placed++), bpp) != bpp)
                    return;
        }
    }
}

} // namespace

CFormatTGA& FormatTGAInstance()
{
    static CFormatTGA format;
    return format;
}

// A file that opens is judged by its footer and then its name; one that cannot be opened is judged
// by its name alone.
bool CFormatTGA::IsFileOfType(const Kelb::String& fileName)
{
    FileStream file;
    if (file.Open(fileName, kStreamRead))
        return IsStreamOfType(fileName, file);
    return NameEndsWith(fileName, "TGA");
}

bool CFormatTGA::IsStreamOfType(const Kelb::String& fileName, IIOStream& file)
{
    const u64 size = file.GetSize();
    u8 footer[26] = {};
    // This moves the stream to its end, so it has to be set back before LoadSetFrom reads the
    // header. The signature lies behind the first 8 of the footer's 26 bytes; files without that
    // footer can still pass by name.
    const bool read = size >= 26 && size != 0xFFFFFFFFu && file.Seek(i64(size) - 26, kSeekBegin) >= 0 &&
                      file.ReadBlock(footer, 26) == 26;
    if (read && std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0)
        return true;
    return NameEndsWith(fileName, "TGA");
}

bool CFormatTGA::CanSave(const ImageData* image)
{
    if (!image)
        return false;
    switch (image->ImageFormat()) {
    case IF_PALETTED_8: case IF_X1R5G5B5: case IF_R8G8B8: case IF_X8R8G8B8: case IF_A8R8G8B8: return true;
    default: return false;
    }
}

tImageSet* CFormatTGA::LoadSet(const Kelb::String& fileName)
{
    FileStream file;
    return file.Open(fileName, kStreamRead) ? LoadSetFrom(fileName, file) : nullptr;
}

// Expects the stream at the header and reads strictly forward: header, identification, colour map,
// pixels. The pixel size alone picks the image format; the image type decides whether the data is
// run-length encoded.
tImageSet* CFormatTGA::LoadSetFrom(const Kelb::String& fileName, IIOStream& file)
{
    TgaHeader h;
    if (!ReadHeader(file, h))
        return nullptr;
    const u32 bits = h.bitsPerPixel == 15 ? 16 : h.bitsPerPixel;
    u32 format = IF_UNKNOWN;
    switch (bits) {
    case 8: format = IF_PALETTED_8; break;
    case 16: format = IF_X1R5G5B5; break;
    case 24: format = IF_R8G8B8; break;
    case 32: format = IF_A8R8G8B8; break;
    default: return nullptr;
    }
    const bool rle = h.imageType >= 9 && h.imageType <= 11;
    if (!rle && (h.imageType < 1 || h.imageType > 3)) {
        Log("CFormatTGA::Load %s: image type %u not supported.", fileName.CStr(), unsigned(h.imageType));
        return nullptr;
    }
    // Sizes the file cannot hold are refused before anything is allocated. A run-length
    // packet is a head byte and at least one pixel, for at most 128 pixels.
    const u32 entryBytes = ((h.mapEntrySize == 15 ? 16 : h.mapEntrySize) + 7) / 8;
    const u64 start = 18 + u64(h.idLength) + (h.mapType == 1 ? u64(h.mapLength) * entryBytes : 0);
    const u64 size = file.GetSize();
    const u64 available = size > start ? size - start : 0;
    const u64 bpp = bits / 8;
    const u64 pixels = u64(h.width) * h.height;
    // At 24 bits a packet has at least 1 + 3 = 4 bytes, so 4000 bytes allow 1000 * 128 = 128000
    // pixels. Uncompressed, 100 x 100 pixels need 30000 bytes.
    if (rle ? pixels > available / (1 + bpp) * 128 : pixels * bpp > available) {
        Log("CFormatTGA::Load %s: %u x %u at %u bits does not fit the file's %llu bytes.", fileName.CStr(),
            unsigned(h.width), unsigned(h.height), bits, static_cast<unsigned long long>(available));
        return nullptr;
    }
    // Plain rows write every byte (those a short file leaves are cleared); runs may stop early.
    std::unique_ptr<ImageData> image(new ImageData);
    if (!(rle ? image->CreateData(h.width, h.height, format, 0) : image->CreateUnfilled(h.width, h.height, format, 0)))
        return nullptr;
    SkipBytes(file, h.idLength);
    if (h.mapType == 1)
        ReadColourMap(file, h, *image);
    else if (format == IF_PALETTED_8)
        for (u32 i = 0; i < 256; ++i)
            image->GetPalette().SetColor(i, u8(i), u8(i), u8(i));
    const bool topDown = (h.descriptor & 0x20) != 0;
    if (rle) {
        DecodeRle(file, *image, topDown);
    } else {
        const u32 line = u32(image->LineSize());
        bool whole = true;
        for (i32 s = 0; s < image->Height(); ++s) {
            u8* row = image->RowAddress(topDown ? s : image->Height() - 1 - s);
            // Rows follow each other without padding. Once one is short, the later ones count as 0
            // bytes read and are cleared.
            const u32 got = whole ? file.ReadBlock(row, line) : 0;
            if (got != line) {
                whole = false;
                std::memset(row + got, 0, line - got);
            }
        }
    }
    tImageSet* set = new tImageSet;
    AddFrame(set, image.release(), nullptr);
    return set;
}

bool CFormatTGA::Write(IIOStream& file, const ImageData* image, const ImageData* mask)
{
    // The header has 16 bits each for width and height, so larger sizes could not be stored.
    if (!CanSave(image) || !image->Data() || image->Width() > 0xFFFF || image->Height() > 0xFFFF)
        return false;
    const u32 format = image->ImageFormat();
    // The mask may be larger than the picture, in which case its upper left part is used. A
    // smaller one is ignored, as the loop below would read outside it.
    const bool useMask = format == IF_R8G8B8 && mask && mask->Data() && mask->BytesPerPixel() == 1 &&
                         mask->Width() >= image->Width() && mask->Height() >= image->Height();
    // A 24-bit picture with a mask is written as 32 bits with the mask as fourth byte.
    std::unique_ptr<ImageData> withAlpha;
    const ImageData* source = image;
    if (useMask) {
        // Works on a copy, so the caller's picture keeps its 24 bits.
        withAlpha.reset(new ImageData(*image));
        if (!withAlpha->ConvertSelfTo(IF_X8R8G8B8, 0, 0, 0, 0, 0, 0, 0, 0))
            return false;
        for (i32 y = 0; y < withAlpha->Height(); ++y)
            for (i32 x = 0; x < withAlpha->Width(); ++x)
                withAlpha->PixelAddress(x, y)[3] = *mask->PixelAddress(x, y);
        source = withAlpha.get();
    }
    const bool paletted = format == IF_PALETTED_8;
    const bool colourMap = paletted && image->HasPalette();
    u8 bits = 32;
    // Taken from source and not from image, so that a picture joined with its mask is announced
    // with 32 bits.
    switch (source->ImageFormat()) {
    case IF_PALETTED_8: bits = 8; break;
    case IF_X1R5G5B5: bits = 16; break;
    case IF_R8G8B8: bits = 24; break;
    default: bits = 32; break;
    }
    CheckedWriter out(file);
    out.U8(0);                                    // identification length
    out.U8(colourMap ? 1 : 0);                    // colour-map type
    out.U8(paletted ? (colourMap ? 1 : 3) : 2);   // colour-mapped, grey or true colour
    out.U16(0);                                   // first entry
    out.U16(colourMap ? 256 : 0);                 // colour-map length
    out.U8(colourMap ? 24 : 0);                   // entry size
    out.U16(256);                                 // x origin
    out.U16(0);                                   // y origin
    out.U16(u16(source->Width()));
    out.U16(u16(source->Height()));
    out.U8(bits);
    out.U8(0); // rows bottom to top
    if (colourMap)
        for (u32 i = 0; i < 256; ++i) {
            const u32 rgb = image->GetPalette().Colour(i);
            out.U8(u8(rgb));
            out.U8(u8(rgb >> 8));
            out.U8(u8(rgb >> 16));
        }
    const u32 line = u32(source->LineSize());
    for (i32 y = source->Height() - 1; y >= 0; --y)
        out.Block(source->RowAddress(y), line);
    return out.Ok();
}

bool CFormatTGA::Save(const Kelb::String& fileName, const ImageData* image, const ImageData* mask)
{
    // Repeats the checks of Write so that an unsuitable picture is refused before SaveFile is
    // called at all.
    if (!CanSave(image) || !image->Data() || image->Width() > 0xFFFF || image->Height() > 0xFFFF)
        return false;
    return SaveFile(fileName, [&](IIOStream& file) { return Write(file, image, mask); });
}

} // namespace Kelb::Graphic
