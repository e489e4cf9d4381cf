// Image files: the single-image ZUB layout, the header-less BTN layout and plain TGA files.
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/Image.h"

#include <cassert>
#include <new>

namespace Kelb::Graphic {

namespace {

bool ImageDepth(u32 depth)
{
    switch (depth) {
    case 1: case 2: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
    }
}

bool SingleImageType(u32 type)
{
    // Types 5 and 7 carry a compress list after the pixels, types 6 and 7 a palette at the end;
    // Save picks among the same four.
    return type == 1 || type == 5 || type == 6 || type == 7;
}

} // namespace

Image::Image(const char* fileName)
{
    assert(fileName);
    if (fileName)
        Load(fileName);
}

Image::Image(IIOStream& stream)
{
    // The stream is closed after a failed read too, so the caller cannot go on reading from it.
    ReadFile(stream);
    stream.Close();
}

// Checks the type and depth bytes, then hands over to LoadAt at the width field. A bad compress
// list does not fail the load: ReadCompressList replaces it with one from Compress, so its result
// is ignored here.
bool Image::ReadFile(IIOStream& stream)
{
    const u8 type = stream.ReadU8();
    const u8 depth = stream.ReadU8();
    // Read only to move the stream on to the width, where LoadAt starts.
    stream.ReadU32(); // frame count
    if (!SingleImageType(type) || !ImageDepth(depth)) {
        Log("Fehler: Image.Load Unsupported file type %u or depth %u.", unsigned(type), unsigned(depth));
        return false;
    }
    if (!LoadAt(stream, depth))
        return false;
    if (type == 5 || type == 7)
        ReadCompressList(stream);
    return true;
}

// Takes the list from the file only if its size is plausible and CompressListValid accepts it;
// otherwise Compress builds a new one. False means the list was replaced, not that the image is
// unusable. Width and height must already be set, since they give the bound.
bool Image::ReadCompressList(IIOStream& stream)
{
    const u32 size = stream.ReadU32();
    // The old list goes first, so a size refused below leaves no list rather than a stale one.
    delete[] m_compressList;
    m_compressList = nullptr;
    m_compressListSize = 0;
    // A row holds its u16 count and at most one byte per pixel.
    const u64 bound = u64(m_height) * (2 + u64(m_width));
    // For a 4 x 3 image the bound is 3 * (2 + 4) = 18, so a stored size of 19 is refused without
    // an allocation.
    u64 left = 0;
    // When BytesLeft returns false the size passes here, and the short-read test below decides.
    const bool held = !BytesLeft(stream, left) || size <= left;
    if (size > 0 && size <= bound && held) {
        m_compressList = new (std::nothrow) u8[size];
        if (m_compressList) {
            m_compressListSize = size;
            if (ReadBytes(stream, m_compressList, size) != size)
                m_compressListSize = 0;
        }
    }
    if (CompressListValid())
        return true;
    Log("Fehler: Image.Load compress list does not match the image; rebuilt.");
    Compress(true);
    return false;
}

bool Image::Load(const char* fileName)
{
    FileStream file;
    if (!fileName || !file.Open(Kelb::String(fileName), kStreamRead)) {
        Log("Error: Image.Load Could'nt load %s.", fileName ? fileName : "");
        return false;
    }
    const bool ok = ReadFile(file);
    file.Close();
    return ok;
}

// Reads width, height, colour key and pixels, the block SaveAt writes. The depth is not part of
// that block, so the caller supplies it.
bool Image::LoadAt(IIOStream& stream, u8 depth)
{
    if (!stream.IsGood()) {
        Log("Fehler: Image.LoadAt Could'nt load Image.");
        return false;
    }
    const u16 width = stream.ReadU16();
    const u16 height = stream.ReadU16();
    const u32 key = stream.ReadU32();
    // A picture larger than the data behind it is refused before anything is allocated.
    u64 left = 0;
    // The product is formed in 64 bits: a line of 262140 bytes times 65535 rows is 17179344900,
    // which would wrap in 32 bits and could pass the test.
    if (BytesLeft(stream, left) && u64(LineSize(depth, width)) * height > left) {
        Log("Fehler: Image.LoadAt %u x %u at depth %u needs more than the %llu bytes left.", unsigned(width),
            unsigned(height), unsigned(depth), static_cast<unsigned long long>(left));
        return false;
    }
    if (!Create(width, height, depth, 0, key))
        return false;
    ReadBytes(stream, m_pixels, GetSize());
    return true;
}

// Writes type, depth, a frame count of 1, the SaveAt block, then the optional list with its size
// and the optional palette. ReadFile relies on this order.
bool Image::Save(const char* fileName, bool compressed, const Palette* palette)
{
    // Done before SaveFile, so the list and its size are settled when the lambda writes them.
    if (compressed && !CompressListValid())
        Compress(true);
    if (!fileName) {
        Log("Fehler: Image.Save Could'nt save %s.", "");
        return false;
    }
    const bool saved = SaveFile(Kelb::String(fileName), [&](IIOStream& file) {
        const u8 type = compressed ? (palette ? 7 : 5) : (palette ? 6 : 1);
        CheckedWriter out(file);
        out.U8(type);
        out.U8(m_depth);
        out.U32(1);
        // SaveAt uses a CheckedWriter of its own on the same stream, so its result is kept and
        // joined with out.Ok() at the end.
        bool ok = SaveAt(file);
        if (compressed) {
            out.U32(m_compressListSize);
            out.Block(m_compressList, m_compressListSize);
        }
        if (palette) {
            // A zero byte and 256 triples, 769 bytes in all. Colour 0x112233 goes out as 11 22 33.
            out.U8(0);
            for (u32 i = 0; i < 256; ++i) {
                const u32 rgb = palette->Colour(i);
                out.U8(u8(rgb >> 16));
                out.U8(u8(rgb >> 8));
                out.U8(u8(rgb));
            }
        }
        return ok && out.Ok();
    });
    if (!saved)
        Log("Fehler: Image.Save Could'nt save %s.", fileName);
    return saved;
}

bool Image::SaveAt(IIOStream& stream) const
{
    if (!stream.IsGood()) {
        Log("Fehler: Image.SaveAt Could'nt save Image.");
        return false;
    }
    CheckedWriter out(stream);
    out.U16(m_width);
    out.U16(m_height);
    out.U32(m_colourKey);
    out.Block(m_pixels, GetSize());
    return out.Ok();
}

// The layout stores no depth, so the caller must pass the one that fits the pixels.
bool Image::LoadBTN(const char* fileName, u8 depth)
{
    FileStream file;
    if (!fileName || !file.Open(Kelb::String(fileName), kStreamRead)) {
        Log("Fehler: Image.LoadBTN Could'nt load %s.", fileName ? fileName : "");
        return false;
    }
    const bool ok = LoadBTNAt(file, depth);
    file.Close();
    return ok;
}

bool Image::LoadBTNAt(IIOStream& stream, u8 depth)
{
    if (!stream.IsGood()) {
        Log("Fehler: Image.LoadBTNAt No Filehandle.");
        return false;
    }
    // DepthToImageFormat tells 15 (X1R5G5B5) from 16 (R5G6B5); a BTN file asked for as 16 is read
    // as the former.
    if (depth == 16)
        depth = 15;
    const u16 width = stream.ReadU16();
    const u16 height = stream.ReadU16();
    if (!Create(width, height, depth, 0, 0))
        return false;
    ReadBytes(stream, m_pixels, GetSize());
    return true;
}

bool Image::LoadTGA(const char* fileName)
{
    FileStream file;
    if (!fileName || !file.Open(Kelb::String(fileName), kStreamRead)) {
        Log("Fehler: Image.LoadTGA Could'nt load %s.", fileName ? fileName : "");
        return false;
    }
    u8 header[18] = {};
    if (ReadBytes(file, header, 18) != 18) {
        Log("Fehler: Image.LoadTGA Could'nt load %s.", fileName);
        return false;
    }
    const u8 idLength = header[0], mapType = header[1], imageType = header[2];
    const u32 mapLength = u32(header[5]) | u32(header[6]) << 8;
    const u32 mapEntry = header[7] == 15 ? 16 : header[7];
    // Low byte first: bytes 0x40 and 0x01 give 0x0140 = 320.
    const u16 width = u16(header[12] | header[13] << 8);
    const u16 height = u16(header[14] | header[15] << 8);
    // 16-bit TGA pixels are 5-5-5.
    const u8 depth = header[16] == 16 ? 15 : header[16];
    // Types 1 to 3 are TGA's uncompressed kinds; run-length files use 9 to 11 and are refused
    // here.
    if (imageType < 1 || imageType > 3 || (depth != 8 && depth != 15 && depth != 24 && depth != 32)) {
        Log("Fehler: Image.LoadTGA only uncompressed images of 8, 15, 16, 24 or 32 bits (%s).", fileName);
        return false;
    }
    if (!Create(width, height, depth, 0, 0))
        return false;
    // The ID field and colour map lie between header and pixels, so both must be passed first. A
    // map of 256 entries of 24 bits takes 256 * 3 = 768 bytes.
    SkipBytes(file, idLength);
    if (mapType == 1)
        SkipBytes(file, u64(mapLength) * ((mapEntry + 7) / 8));
    const u32 line = GetLineSize();
    // The file's first row is stored as the bottom one: with height 4, file row 0 goes to image
    // row 3 and file row 3 to image row 0.
    for (u32 row = 0; row < height; ++row)
        if (ReadBytes(file, m_pixels + u64(height - 1 - row) * line, line) != line)
            break;
    file.Close();
    return true;
}

} // namespace Kelb::Graphic
