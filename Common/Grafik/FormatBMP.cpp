// Windows bitmap files: 14-byte file header, an information header of 40 bytes or more,
// palette, rows padded to 4 bytes (uncompressed, RLE8, RLE4 or 16/32-bit bit fields).
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/ImageFormats.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace Kelb::Graphic {

namespace {

constexpr u32 kFileHeaderSize = 14;
constexpr u32 kInfoHeaderSize = 40;

struct BmpHeader {
    u32 pixelOffset = 0;
    u32 headerSize = 0;
    i32 width = 0;
    // Positive when the rows are stored bottom up, negative when top down; LoadSetFrom splits it
    // into a direction and a row count.
    i32 height = 0;
    u16 bitCount = 0;
    u32 compression = 0;
    u32 coloursUsed = 0;
};

// Each read moves the stream on, so the fields must be read in file order, and those not kept are
// read only to step over them. This takes 14 + 40 = 54 bytes. The signature is not compared here;
// IsStreamOfType does that.
bool ReadHeader(IIOStream& file, BmpHeader& h)
{
    file.ReadU16(); // "BM"
    file.ReadU32(); // file size
    file.ReadU32(); // reserved
    h.pixelOffset = file.ReadU32();
    h.headerSize = file.ReadU32();
    h.width = file.ReadI32();
    h.height = file.ReadI32();
    file.ReadU16(); // planes
    h.bitCount = file.ReadU16();
    h.compression = file.ReadU32();
    file.ReadU32(); // image size
    file.ReadU32(); // resolutions
    file.ReadU32();
    h.coloursUsed = file.ReadU32();
    file.ReadU32(); // important colours
    return !file.IsEOF();
}

// Places 8- or 4-bit indices at a position of the RLE stream, clipped to the image.
class RleTarget {
public:
    RleTarget(ImageData& image, bool bottomUp, bool fourBit)
        : m_image(image), m_bottomUp(bottomUp), m_fourBit(fourBit)
    {
    }

    // Only the row counts. A full row is not left by itself, so the stream has to end its lines,
    // move past the last one or send its end code.
    bool Done() const { return m_row >= m_image.Height(); }
    void Put(u32 index)
    {
        // Indices beyond the right edge are dropped and the column stays there, so an overlong run
        // cannot spill into the next row.
        if (m_col >= m_image.Width())
            return;
        if (m_row < m_image.Height()) {
            u8* row = m_image.RowAddress(m_bottomUp ? m_image.Height() - 1 - m_row : m_row);
            if (m_fourBit) {
                u8& b = row[m_col / 2];
                // Even columns use the high half of the byte, odd ones the low half, and the
                // neighbour's half is kept: index 5 at column 1 turns 0x30 into 0x35.
                b = (m_col & 1) ? u8((b & 0xF0) | (index & 0xF)) : u8((b & 0x0F) | (index & 0xF) << 4);
            } else {
                row[m_col] = u8(index);
            }
        }
        ++m_col;
    }
    void EndOfLine()
    {
        m_col = 0;
        ++m_row;
    }
    // Skipped pixels keep the value they had. The sums are clipped to the image size: in a picture
    // 100 rows high, a move by 5 from row 98 stops at 100, which makes Done true.
    void Move(u32 dx, u32 dy)
    {
        m_col = i32(std::min<i64>(i64(m_col) + dx, m_image.Width()));
        m_row = i32(std::min<i64>(i64(m_row) + dy, m_image.Height()));
    }

private:
    ImageData& m_image;
    bool m_bottomUp;
    bool m_fourBit;
    i32 m_col = 0;
    i32 m_row = 0;
};

} // namespace

// Works through two-byte codes: a count and a value for a run, or 0 and a command. Returns true at
// the end code or once the rows are full, and false when the stream ends early; pixels placed
// until then stay in the image.
bool DecodeBmpRle(IIOStream& file, ImageData& image, bool bottomUp, bool fourBit)
{
    RleTarget target(image, bottomUp, fourBit);
    u8 pair[2];
    u8 literal[256];
    // In 4-bit data the high half comes first and the halves alternate, so the pair 03 3A gives
    // the indices 3, A, 3.
    auto nibbleOrByte = [&](u32 value, u32 i) { return fourBit ? ((i & 1) ? value & 0xF : value >> 4) : value; };
    while (!target.Done()) {
        if (file.ReadBlock(pair, 2) != 2)
            return false;
        const u32 n = pair[0], v = pair[1];
        if (n > 0) {
            for (u32 i = 0; i < n; ++i)
                target.Put(nibbleOrByte(v, i));
        } else if (v == 0) {
            target.EndOfLine();
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            u8 delta[2];
            if (file.ReadBlock(delta, 2) != 2)
                return false;
            target.Move(delta[0], delta[1]);
        } else {
            // Here v is 3 to 255 and counts pixels, so the 256-byte buffer is large enough. Five
            // 4-bit pixels take (5 + 1) / 2 = 3 bytes.
            const u32 bytes = fourBit ? (v + 1) / 2 : v;
            if (file.ReadBlock(literal, bytes) != bytes)
                return false;
            for (u32 i = 0; i < v; ++i)
                target.Put(nibbleOrByte(literal[fourBit ? i / 2 : i], i));
            // Literal data fills an even number of bytes; without this step the next code pair
            // would be read one byte too early.
            if (bytes & 1)
                SkipBytes(file, 1);
        }
    }
    return true;
}

namespace {

void ReadPlainRows(IIOStream& file, ImageData& image, bool bottomUp)
{
    const u32 line = u32(image.LineSize());
    // A line of 30 bytes gets 2 bytes of padding; the outer remainder turns the 4 of a line of 32
    // bytes into 0.
    const u32 pad = (4 - line % 4) % 4;
    bool whole = true;
    for (i32 s = 0; s < image.Height(); ++s) {
        u8* row = image.RowAddress(bottomUp ? image.Height() - 1 - s : s);
        // After the first short row nothing more is read. Later rows get a count of 0 and are
        // cleared whole, which matters because their memory was created unfilled.
        const u32 got = whole ? file.ReadBlock(row, line) : 0;
        if (got != line) {
            whole = false;
            std::memset(row + got, 0, line - got);
            continue;
        }
        SkipBytes(file, pad);
    }
}

} // namespace

CFormatBMP& FormatBMPInstance()
{
    static CFormatBMP format;
    return format;
}

bool CFormatBMP::IsFileOfType(const Kelb::String& fileName)
{
    FileStream file;
    return file.Open(fileName, kStreamRead) && IsStreamOfType(fileName, file);
}

// Leaves the stream two bytes further on. LoadSetFrom expects to read these two bytes itself, so
// one stream used for both has to be set back in between.
bool CFormatBMP::IsStreamOfType(const Kelb::String&, IIOStream& file)
{
    u8 magic[2] = {};
    return file.ReadBlock(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

bool CFormatBMP::CanSave(const ImageData* image)
{
    if (!image)
        return false;
    switch (image->ImageFormat()) {
    case IF_PALETTED_8: case IF_X1R5G5B5: case IF_R8G8B8: case IF_X8R8G8B8: case IF_PALETTED_4: case IF_PALETTED_1:
        return true;
    default:
        return false;
    }
}

tImageSet* CFormatBMP::LoadSet(const Kelb::String& fileName)
{
    FileStream file;
    return file.Open(fileName, kStreamRead) ? LoadSetFrom(fileName, file) : nullptr;
}

// Expects the stream at the start of the file, as the later seeks count from there. The header and
// size checks come before the image is created; after that the palette is read, then the pixels.
tImageSet* CFormatBMP::LoadSetFrom(const Kelb::String& fileName, IIOStream& file)
{
    const u64 fileSize = file.GetSize();
    BmpHeader h;
    if (!ReadHeader(file, h)) {
        Log("CFormatBMP::Load %s: file too short.", fileName.CStr());
        return nullptr;
    }
    if (h.headerSize < kInfoHeaderSize) {
        Log("CFormatBMP::Load %s: information header of %u bytes not supported.", fileName.CStr(), h.headerSize);
        return nullptr;
    }
    u32 format = IF_UNKNOWN;
    switch (h.bitCount) {
    case 1: format = IF_PALETTED_1; break;
    case 4: format = IF_PALETTED_4; break;
    case 8: format = IF_PALETTED_8; break;
    case 16: format = IF_X1R5G5B5; break;
    case 24: format = IF_R8G8B8; break;
    case 32: format = IF_X8R8G8B8; break;
    default:
        Log("CFormatBMP::Load  biBitCount %d not supported yet.\n", h.bitCount);
        return nullptr;
    }
    const bool readable = h.compression == 0 || (h.compression == 1 && h.bitCount == 8) ||
                          (h.compression == 2 && h.bitCount == 4) ||
                          (h.compression == 3 && (h.bitCount == 16 || h.bitCount == 32));
    // INT_MIN has no positive counterpart, so negating it below would overflow.
    if (!readable || h.height == INT_MIN || h.width <= 0 || h.height == 0) {
        Log("CFormatBMP::Load %s: compression %u at %d bits, %d x %d not supported.", fileName.CStr(), h.compression,
            h.bitCount, h.width, h.height);
        return nullptr;
    }
    const bool bottomUp = h.height > 0;
    const i32 height = bottomUp ? h.height : -h.height;

    // Bit fields follow the 40-byte header (inside larger headers at the same place).
    if (h.compression == 3) {
        file.Seek(kFileHeaderSize + kInfoHeaderSize, kSeekBegin);
        const u32 red = file.ReadU32(), green = file.ReadU32(), blue = file.ReadU32();
        const bool is555 = red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
        const bool is565 = red == 0xF800 && green == 0x07E0 && blue == 0x001F;
        const bool is888 = red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
        // Only masks that match an image format pass. The 5-6-5 layout is loaded as it stands and
        // converted to 5-5-5 once its rows are read.
        if (h.bitCount == 16 ? !(is555 || is565) : !is888) {
            Log("CFormatBMP::Load %s: bit fields %x %x %x not supported.", fileName.CStr(), red, green, blue);
            return nullptr;
        }
        if (is565)
            format = IF_R5G6B5;
    }
    // Sizes the file cannot hold are refused before anything is allocated: plain rows need
    // their bytes (the last row's padding may be missing), run-length data is capped.
    const u64 pixelBytes = fileSize > kFileHeaderSize + kInfoHeaderSize ? fileSize - kFileHeaderSize - kInfoHeaderSize : 0;
    const u64 line = (u64(h.width) * h.bitCount + 7) / 8;
    const u64 pixels = u64(h.width) * u64(height);
    if (h.compression == 1 || h.compression == 2) {
        // Up to 16777216 pixels pass whatever the file size. Beyond that the limit is 255 pixels
        // for each byte, so 100000 bytes allow 25500000.
        if (pixels > std::max<u64>(kMaxRunLengthPixels, pixelBytes * 255)) {
            Log("CFormatBMP::Load %s: %d x %d run-length picture is too large for its %llu bytes.", fileName.CStr(),
                h.width, height, static_cast<unsigned long long>(pixelBytes));
            return nullptr;
        }
    } else if ((line + (4 - line % 4) % 4) * u64(height - 1) + line > pixelBytes) {
        Log("CFormatBMP::Load %s: %d x %d at %d bits needs more than the file's %llu bytes.", fileName.CStr(),
            h.width, height, h.bitCount, static_cast<unsigned long long>(pixelBytes));
        return nullptr;
    }
    // Plain rows write every byte (those a short file leaves are cleared); runs may skip pixels.
    const bool runs = h.compression == 1 || h.compression == 2;
    std::unique_ptr<ImageData> image(new ImageData);
    if (!(runs ? image->CreateData(h.width, height, format, 0) : image->CreateUnfilled(h.width, height, format, 0)))
        return nullptr;

    if (h.bitCount <= 8) {
        const u32 most = 1u << h.bitCount;
        // A count of 0 stands for the full table; a count above the table size is cut to it.
        const u32 count = (h.coloursUsed == 0 || h.coloursUsed > most) ? most : h.coloursUsed;
        // The palette follows the header at its real length, which may be more than the 40 bytes
        // read so far.
        file.Seek(i64(kFileHeaderSize) + h.headerSize, kSeekBegin);
        for (u32 i = 0; i < count; ++i) {
            u8 e[4] = {};
            if (file.ReadBlock(e, 4) != 4)
                break;
            // The file stores blue, green, red and a spare byte, while SetColor takes red first.
            image->GetPalette().SetColor(i, e[2], e[1], e[0]);
        }
    }
    // An offset inside the headers or behind the end is ignored, and the pixels are then read from
    // where the stream stands.
    if (h.pixelOffset >= kFileHeaderSize + h.headerSize && h.pixelOffset <= fileSize)
        file.Seek(h.pixelOffset, kSeekBegin);

    if (h.compression == 1 || h.compression == 2)
        DecodeBmpRle(file, *image, bottomUp, h.compression == 2); // a short file leaves the rest at 0
    else
        ReadPlainRows(file, *image, bottomUp);
    if (format == IF_R5G6B5 && !image->ConvertSelfTo(IF_X1R5G5B5, 0, 0, 0, 0, 0, 0, 0, 0))
        return nullptr;
    tImageSet* set = new tImageSet;
    AddFrame(set, image.release(), nullptr);
    return set;
}

bool CFormatBMP::Save(const Kelb::String& fileName, const ImageData* image, const ImageData*)
{
    if (!CanSave(image) || !image->Data() || image->Width() <= 0 || image->Height() <= 0)
        return false;
    const u32 bits = image->BitsPerPixel() == 15 ? 16 : image->BitsPerPixel();
    const u32 entries = bits <= 8 ? 1u << bits : 0;
    const u32 line = u32(image->LineSize());
    const u32 pad = (4 - line % 4) % 4;
    const u64 offset = kFileHeaderSize + kInfoHeaderSize + 4 * u64(entries);
    const u64 size = offset + u64(line + pad) * u64(image->Height());
    // The file header holds the size in 32 bits, so larger pictures are refused before SaveFile is
    // called.
    if (size > 0xFFFFFFFFu)
        return false;
    return SaveFile(fileName, [&](IIOStream& file) {
        CheckedWriter out(file);
        // Written low byte first, this gives the letters B and M.
        out.U16(0x4D42);
        out.U32(u32(size));
        out.U32(0);
        out.U32(u32(offset));
        out.U32(kInfoHeaderSize);
        out.U32(u32(image->Width()));
        // The positive height announces rows from bottom to top, which the loop below has to match
        // by starting at the last row.
        out.U32(u32(image->Height()));
        out.U16(1);
        out.U16(u16(bits));
        out.U32(0); // compression
        // Covers five fields of 4 bytes: image size, two resolutions, colours used and important
        // colours. Zero colours used means the full table, which is what follows.
        out.Zeros(20);
        for (u32 i = 0; i < entries; ++i) {
            const u32 rgb = image->GetPalette().Colour(i);
            out.U8(u8(rgb));
            out.U8(u8(rgb >> 8));
            out.U8(u8(rgb >> 16));
            out.U8(0);
        }
        for (i32 y = image->Height() - 1; y >= 0; --y) {
            out.Block(image->RowAddress(y), line);
            out.Zeros(pad);
        }
        return out.Ok();
    });
}

} // namespace Kelb::Graphic
