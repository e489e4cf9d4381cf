/*
 * Converts between images and packed DIB blocks in global memory, builds icons and window regions
 * from GDI bitmaps, and turns Windows version numbers into comparable values. A block is laid out
 * as header, optional masks or colour table, then rows padded to four bytes; the writer fills
 * these parts in order, and the reader walks them with a running offset that it checks against the
 * block size before it touches pixels. The region and grey-icon functions first blit into a 32-bit
 * top-down section so that they can work on plain pixel values. GDI objects made along the way are
 * released before each function returns.
 */
#include "platform/win32/DIB.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/DebugLog.h"
#include "foundation/MemoryStream.h"

namespace Win::Util {

using Kelb::Graphic::ImageData;

namespace {

constexpr u32 kHeaderSize = sizeof(BITMAPINFOHEADER);
// 512 MiB. Writing measures the whole block against it, reading the unpacked rows.
constexpr u64 kMaxBlock = u64(512) << 20;
// Red, green and blue masks of the 16-bit formats written with bit fields.
constexpr u32 kMasks565[3] = {0xF800, 0x07E0, 0x001F};
// Alpha has no mask here, since a 40-byte header is followed by three masks; the reader recognises
// this triple and supplies the alpha mask itself.
constexpr u32 kMasks4444[3] = {0x0F00, 0x00F0, 0x000F};
// Headers from this size on hold the masks themselves, after the 40 bytes of the first header;
// from the second size on also the alpha mask (at the first size).
constexpr u32 kHeaderWithMasks = 52;
constexpr u32 kHeaderWithAlphaMask = 56;

u64 Stride(i64 width, u32 bitCount)
{
    // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes. The arithmetic is 64-bit so that wide rows don't wrap.
    return ((u64(width) * bitCount + 31) / 32) * 4;
}

} // namespace

u32 DIBColorTableSize(u32 headerSize, u32 bitCount, u32 colorsUsed)
{
    // After a 40-byte header an entry takes four bytes; after any other size it takes three, and
    // colorsUsed is ignored.
    if (headerSize == kHeaderSize) {
        // A count wins over the depth, even for depths without a palette of their own: 24 bits
        // with 10 colours gives 40 bytes to step over. The product is 32-bit, so callers keep the
        // count small; CreateImageFromHDIB refuses more than 256.
        if (colorsUsed)
            return colorsUsed * 4;
        return bitCount == 1 ? 8 : bitCount == 4 ? 64 : bitCount == 8 ? 1024 : 0;
    }
    return bitCount == 1 ? 6 : bitCount == 4 ? 48 : bitCount == 8 ? 768 : 0;
}

HGLOBAL CreateHDIBFromImage(const ImageData& image)
{
    u32 depth = image.BitsPerPixel();
    if (depth != 1 && depth != 4 && depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return nullptr;
    if (image.Width() <= 0 || image.Height() <= 0 || !image.Data())
        return nullptr;
    // 16-bit pixels other than 5-5-5 carry their masks.
    const u32* masks = image.ImageFormat() == Kelb::Graphic::IF_R5G6B5     ? kMasks565
                       : image.ImageFormat() == Kelb::Graphic::IF_A4R4G4B4 ? kMasks4444
                                                                           : nullptr;
    // A DIB has no depth of 15; 5-5-5 pixels are stored as 16 bits without masks.
    u32 bitCount = depth == 15 ? 16 : depth;
    u64 stride = Stride(image.Width(), bitCount);
    u64 imageSize = stride * u64(image.Height());
    // The three masks take the place of a colour table, 4 bytes each.
    u32 tableSize = masks ? 12 : DIBColorTableSize(kHeaderSize, bitCount, 0);
    if (kHeaderSize + tableSize + imageSize > kMaxBlock)
        return nullptr;
    // GHND gives movable, zeroed memory. The zeroes matter: row padding, and table entries for
    // which the image has no palette colour, are not written below.
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(kHeaderSize + tableSize + imageSize));
    // A failed allocation also ends here, because locking a null handle yields null.
    auto* base = static_cast<u8*>(GlobalLock(block));
    if (!base) {
        GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = kHeaderSize;
    header.biWidth = image.Width();
    header.biHeight = image.Height();
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitCount);
    header.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    std::memcpy(base, &header, kHeaderSize);

    u8* table = base + kHeaderSize;
    if (masks) {
        std::memcpy(table, masks, 12);
    } else if (tableSize && image.HasPalette()) {
        const auto& palette = image.GetPalette();
        for (u32 i = 0; i < tableSize / 4 && i < palette.Entries(); ++i) {
            // RGBQUAD holds blue first, hence the reversed order.
            RGBQUAD q{palette.Blue(i), palette.Green(i), palette.Red(i), 0};
            std::memcpy(table + 4 * i, &q, 4);
        }
    }
    u8* rows = table + tableSize;
    // The two row sizes may be padded differently, so the shorter one limits the copy.
    u64 copy = std::min<u64>(stride, u64(image.LineSize()));
    // The positive height in the header means bottom row first: with 3 rows, image row 0 goes to
    // stored row 2.
    for (i32 y = 0; y < image.Height(); ++y)
        std::memcpy(rows + stride * u64(image.Height() - 1 - y), image.RowAddress(y), copy);
    GlobalUnlock(block);
    return block;
}

namespace {

// One channel of a bit-field pixel: its lowest bit and how many bits it has.
struct Channel {
    u32 shift = 0;
    u32 width = 0;
};

// False for a mask whose bits are not one run.
bool ChannelOf(u32 mask, Channel& channel)
{
    channel = Channel{};
    if (!mask)
        return true;
    // Mask 0x07E0 has 5 zero bits below it, so shift is 5 and bits is 0x3F; six ones give width 6
    // and nothing is left above them. Mask 0x0F0F gives width 4 with 0xF0 left over and is
    // refused.
    channel.shift = u32(std::countr_zero(mask));
    const u32 bits = mask >> channel.shift;
    channel.width = u32(std::countr_one(bits));
    // Width 32 is tested first because shifting a 32-bit value by 32 is undefined.
    return channel.width == 32 || (bits >> channel.width) == 0;
}

// The channel of a pixel scaled to 8 bits: wider channels lose their low bits, narrower
// ones repeat their bits downwards (so 5 and 6 bits come back as they were); absent
// when the channel has no bits.
u32 ChannelValue(u32 pixel, const Channel& channel, u32 absent)
{
    if (!channel.width)
        return absent;
    // A 32-bit-wide channel is the whole pixel; building its mask would need the undefined shift
    // by 32.
    const u32 value = channel.width == 32 ? pixel : (pixel >> channel.shift) & ((1u << channel.width) - 1);
    if (channel.width >= 8)
        return value >> (channel.width - 8);
    u32 out = 0, filled = 0;
    // Appends copies of the value until at least 8 bits are filled, then drops the surplus. The
    // 5-bit value 16 becomes 16 * 32 + 16 = 528 in 10 bits, and 528 >> 2 is 132; the full value 31
    // becomes 255.
    for (; filled < 8; filled += channel.width)
        out = (out << channel.width) | value;
    return out >> (filled - 8);
}

// The pixels of a bit-field DIB, every channel read by its own mask.
class BitFields {
public:
    // masks: red, green, blue, alpha (0: none).
    bool Init(const u32 masks[4])
    {
        // Stops at the first mask with a gap, leaving later channels as they were, so the object
        // must not be used after false.
        for (int i = 0; i < 4; ++i)
            if (!ChannelOf(masks[i], m_channels[i]))
                return false;
        return true;
    }
    // A stored row of 16- or 32-bit pixels into a row of format.
    void ConvertRow(const u8* from, u32 bitCount, u8* to, i32 width, u32 format) const
    {
        using namespace Kelb::Graphic;
        for (i32 x = 0; x < width; ++x) {
            // Cleared for each pixel, because a 16-bit pixel fills just the low two bytes.
            u32 pixel = 0;
            std::memcpy(&pixel, from + x * (bitCount / 8), bitCount / 8);
            // A missing colour channel reads as 0, a missing alpha as 0xFF, which is opaque.
            const u32 r = ChannelValue(pixel, m_channels[0], 0), g = ChannelValue(pixel, m_channels[1], 0),
                      b = ChannelValue(pixel, m_channels[2], 0), a = ChannelValue(pixel, m_channels[3], 0xFF);
            if (format == IF_A8R8G8B8 || format == IF_X8R8G8B8) {
                const u32 out = (format == IF_A8R8G8B8 ? a << 24 : 0) | (r << 16) | (g << 8) | b;
                std::memcpy(to + 4 * x, &out, 4);
                continue;
            }
            // The 8-bit channels are cut down to the target's top bits. A 5-6-5 source lands in
            // 5-5-5 here and loses the lowest bit of green; for one-bit alpha, values from 128 up
            // count as set.
            u16 out = 0;
            if (format == IF_A4R4G4B4)
                out = u16(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            else
                out = u16((format == IF_A1R5G5B5 ? (a >> 7) << 15 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            std::memcpy(to + 2 * x, &out, 2);
        }
    }

private:
    // Red, green, blue, alpha, in the order of the masks given to Init.
    Channel m_channels[4];
};

} // namespace

ImageData CreateImageFromHDIB(HGLOBAL dib)
{
    ImageData image;
    if (!dib)
        return image;
    const auto* base = static_cast<const u8*>(GlobalLock(dib));
    u64 size = GlobalSize(dib);
    if (!base)
        return image;
    // Unlocks the block on every return from here on, including the error paths; the handle itself
    // stays the caller's.
    struct Unlock {
        HGLOBAL h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{dib};

    BITMAPINFOHEADER header{};
    if (size < kHeaderSize) {
        DebugLog("HDIB too small (%llu bytes)", static_cast<unsigned long long>(size));
        return image;
    }
    std::memcpy(&header, base, kHeaderSize);
    // These checks carry the later arithmetic: the header lies inside the block, the height can be
    // negated within 32 bits, and the colour table is at most 1024 bytes.
    if (header.biSize < kHeaderSize || header.biSize > size || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN || header.biClrUsed > 256) {
        DebugLog("HDIB unsupported header");
        return image;
    }
    u32 bitCount = header.biBitCount;
    // Stays 0 for a depth that cannot be read. The 16- and 32-bit choices are provisional and may
    // change once the masks are known.
    u32 format = 0;
    switch (bitCount) {
    case 1: format = Kelb::Graphic::IF_PALETTED_1; break;
    case 4: format = Kelb::Graphic::IF_PALETTED_4; break;
    case 8: format = Kelb::Graphic::IF_PALETTED_8; break;
    case 16: format = Kelb::Graphic::IF_X1R5G5B5; break;
    case 24: format = Kelb::Graphic::IF_R8G8B8; break;
    case 32: format = Kelb::Graphic::IF_X8R8G8B8; break;
    default: break;
    }
    if (!format) {
        DebugLog("HDIB unsupported %d", static_cast<int>(bitCount));
        return image;
    }
    // Rows as stored, run-length data of the paletted depths, or bit fields of 16 and 32 bits;
    // any other compression (JPEG, PNG, ...) is not read.
    const u32 compression = header.biCompression;
    const bool runLength = (compression == BI_RLE8 && bitCount == 8) || (compression == BI_RLE4 && bitCount == 4);
    const bool fields = compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32);
    if (compression != BI_RGB && !runLength && !fields) {
        DebugLog("HDIB compression %u at %u bits not supported", static_cast<unsigned>(compression),
                 static_cast<unsigned>(bitCount));
        return image;
    }
    // Start of the next unread part: it moves past the header, then any separate masks, then the
    // colour table, and ends at the pixels.
    u64 offset = header.biSize;
    BitFields bitFields;
    if (fields) {
        // Red, green and blue inside a larger header or after a smaller one; headers from
        // 56 bytes on hold the alpha mask as well.
        u32 masks[4] = {};
        const u8* at = base + kHeaderSize;
        // With a 40-byte header the masks lie at 40 and the offset moves on to 52. From 52 bytes
        // on they are part of the header, already known to fit, and the offset stays.
        if (header.biSize < kHeaderWithMasks) {
            if (offset + 12 > size) {
                DebugLog("HDIB too small for its masks");
                return image;
            }
            at = base + offset;
            offset += 12;
        }
        std::memcpy(masks, at, 12);
        if (header.biSize >= kHeaderWithAlphaMask)
            std::memcpy(&masks[3], base + kHeaderWithMasks, 4);
        // Compares the three colour masks; the fourth is settled below.
        if (bitCount == 16 && std::equal(masks, masks + 3, kMasks4444)) {
            // Our own 4-4-4-4 blocks keep their alpha in the top bits.
            format = Kelb::Graphic::IF_A4R4G4B4;
            // A header too short for an alpha mask gets the top four bits, so blocks from
            // CreateHDIBFromImage keep their alpha. A longer header's own alpha mask is kept, and
            // 0 there reads as opaque.
            if (header.biSize < kHeaderWithAlphaMask)
                masks[3] = 0xF000;
        } else if (masks[3]) {
            format = bitCount == 16 ? Kelb::Graphic::IF_A1R5G5B5 : Kelb::Graphic::IF_A8R8G8B8;
        }
        if (!bitFields.Init(masks)) {
            DebugLog("HDIB bit fields %x %x %x %x not supported", masks[0], masks[1], masks[2], masks[3]);
            return image;
        }
    }
    // Passes the 40-byte size whatever the header says, so entries count four bytes after larger
    // headers too.
    u32 tableSize = DIBColorTableSize(kHeaderSize, bitCount, header.biClrUsed);
    const u8* table = base + offset;
    offset += tableSize;
    // A negative height marks rows stored top first; its sign is looked at again when rows are
    // read.
    i64 height = header.biHeight < 0 ? -i64(header.biHeight) : header.biHeight;
    u64 stride = Stride(header.biWidth, bitCount);
    // Checked before the table or any row is read, and before the image is allocated.
    if (offset > size || stride * u64(height) > kMaxBlock) {
        DebugLog("HDIB too small for %dx%d pixels", static_cast<int>(header.biWidth), static_cast<int>(height));
        return image;
    }
    // Run-length data may be shorter than the rows; it claims no more pixels than it can hold.
    u64 dataSize = size - offset;
    // A stated size can shorten the data, never extend it past the block.
    if (runLength && header.biSizeImage)
        dataSize = std::min<u64>(dataSize, header.biSizeImage);
    const u64 pixels = u64(header.biWidth) * u64(height);
    // Run-length data can pack up to 255 pixels into one two-byte pair, so its size allows a
    // generous pixel count, with a fixed allowance for small data. Stored rows must be there in
    // full.
    if (runLength ? pixels > std::max<u64>(Kelb::Graphic::kMaxRunLengthPixels, dataSize * 255)
                  : stride * u64(height) > dataSize) {
        DebugLog("HDIB too small for %dx%d pixels", static_cast<int>(header.biWidth), static_cast<int>(height));
        return image;
    }
    if (!image.CreateData(header.biWidth, static_cast<i32>(height), format, 0))
        return image;
    if (tableSize) {
        // The table may hold more entries than the depth can address: 4 bits with 256 colours used
        // still gives a palette of 16.
        u32 entries = std::min<u32>(tableSize / 4, bitCount == 1 ? 2 : bitCount == 4 ? 16 : 256);
        Kelb::Graphic::Palette palette(entries);
        // Entries lie as blue, green, red and a spare byte.
        for (u32 i = 0; i < entries; ++i)
            palette.SetColor(i, table[4 * i + 2], table[4 * i + 1], table[4 * i]);
        image.SetPalette(palette);
    }
    const u8* rows = base + offset;
    if (runLength) {
        MemoryStream data(rows, static_cast<u32>(dataSize), kStreamRead);
        if (!Kelb::Graphic::DecodeBmpRle(data, image, header.biHeight > 0, bitCount == 4)) {
            DebugLog("HDIB run-length data ends before its picture");
            // Returns a fresh empty image, so the caller does not get a partly decoded picture.
            return ImageData();
        }
        return image;
    }
    u64 copy = std::min<u64>(stride, u64(image.LineSize()));
    for (i64 y = 0; y < height; ++y) {
        // For 4 rows stored bottom first, image row 0 comes from stored row 3; top-first rows keep
        // their number.
        i64 stored = header.biHeight > 0 ? height - 1 - y : y;
        u8* target = image.RowAddress(static_cast<i32>(y));
        if (fields)
            bitFields.ConvertRow(rows + stride * u64(stored), bitCount, target, header.biWidth, format);
        else
            std::memcpy(target, rows + stride * u64(stored), copy);
    }
    return image;
}

namespace {

// A 32-bit top-down DIB section of that size; its pixels through bits.
HBITMAP NewPixels(i32 width, i32 height, u32*& bits)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = kHeaderSize;
    info.bmiHeader.biWidth = width;
    // Negative height puts the top row first. As 32-bit rows need no padding, pixel (x, y) is at
    // bits[y * width + x].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // The pixels belong to the bitmap, so the pointer dies when the caller deletes it.
    bits = static_cast<u32*>(pixels);
    if (bitmap && !bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Copies source into target (same size) through two memory DCs.
void Blit(HBITMAP target, HBITMAP source, i32 width, i32 height)
{
    HDC to = CreateCompatibleDC(nullptr), from = CreateCompatibleDC(nullptr);
    HGDIOBJ oldTo = SelectObject(to, target), oldFrom = SelectObject(from, source);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    // The old objects go back in before the DCs are deleted, so that the caller can delete its
    // bitmaps afterwards.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
}

bool SizeOf(HBITMAP bitmap, i32& width, i32& height)
{
    // A null bitmap gives false, which CreateGreyIcon relies on for icons without a colour bitmap.
    // Width and height are written on success alone.
    BITMAP info {};
    if (!bitmap || !GetObjectA(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight == 0)
        return false;
    width = info.bmWidth;
    height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return true;
}

// The region of rectangles given from the top down, made at once from one block of region
// data; null on failure.
HRGN RegionOf(const std::vector<RECT>& rects)
{
    // Keeps the byte counts within the 32-bit fields of the region header.
    if (rects.size() > (0xFFFFFFFFu - sizeof(RGNDATAHEADER)) / sizeof(RECT))
        return nullptr;
    RGNDATAHEADER header {};
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    header.nCount = static_cast<DWORD>(rects.size());
    header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    // Top and bottom follow from the order of the rectangles; left and right start from the first
    // one and are widened in the loop.
    if (!rects.empty())
        header.rcBound = RECT {rects.front().left, rects.front().top, rects.front().right, rects.back().bottom};
    for (const RECT& r : rects) {
        header.rcBound.left = std::min(header.rcBound.left, r.left);
        header.rcBound.right = std::max(header.rcBound.right, r.right);
    }
    std::vector<u8> block(sizeof(header) + rects.size() * sizeof(RECT));
    std::memcpy(block.data(), &header, sizeof(header));
    if (!rects.empty())
        std::memcpy(block.data() + sizeof(header), rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), reinterpret_cast<RGNDATA*>(block.data()));
}

} // namespace

HICON CreateIconFromBitmap(HDC dc, HBITMAP bitmap, COLORREF transparent)
{
    i32 width = 0, height = 0;
    if (!SizeOf(bitmap, width, height))
        return nullptr;
    // The mask: 1 where the pixel has the transparent colour.
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    // Works on a copy, because the blackening below would otherwise change the caller's bitmap.
    auto colour = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    HICON icon = nullptr;
    if (mask && colour) {
        HDC from = CreateCompatibleDC(dc), to = CreateCompatibleDC(dc);
        HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, mask);
        // When GDI copies colour to monochrome, pixels equal to the source DC's background colour
        // become 1 and the others 0. This must be set before the blit.
        SetBkColor(from, transparent);
        BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
        // The transparent pixels of the colour copy become black.
        SelectObject(to, colour);
        SelectObject(from, mask);
        // From monochrome to colour, 0 bits take the target's text colour and 1 bits its
        // background colour. ANDing with white keeps an opaque pixel, ANDing with black clears a
        // transparent one; it has to be black because icon drawing XORs the colour over the masked
        // screen.
        SetTextColor(to, RGB(255, 255, 255));
        SetBkColor(to, RGB(0, 0, 0));
        BitBlt(to, 0, 0, width, height, from, 0, 0, SRCAND);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
        ICONINFO info {TRUE, 0, 0, mask, colour};
        // The icon gets its own copies of both bitmaps, so they are deleted below whether or not
        // this succeeds.
        icon = CreateIconIndirect(&info);
    }
    if (mask)
        DeleteObject(mask);
    if (colour)
        DeleteObject(colour);
    return icon;
}

HRGN CreateRegionFromBitmap(HBITMAP bitmap, u32 transparentValue)
{
    i32 width = 0, height = 0;
    if (!SizeOf(bitmap, width, height))
        return nullptr;
    u32* bits = nullptr;
    HBITMAP copy = NewPixels(width, height, bits);
    if (!copy)
        return nullptr;
    Blit(copy, bitmap, width, height);
    // The runs of the rows, top to bottom and left to right: the region's bands as they come.
    std::vector<RECT> runs;
    for (i32 y = 0; y < height; ++y) {
        const u32* row = bits + size_t(y) * size_t(width);
        for (i32 x = 0; x < width;) {
            // The whole 32-bit value is compared, top byte included.
            if (row[x] == transparentValue) {
                ++x;
                continue;
            }
            const i32 start = x;
            // Finds the first column past the run, which suits the exclusive right edge of a RECT:
            // in a row of five where columns 1, 2 and 4 differ, the runs are 1 to 3 and 4 to 5.
            while (x < width && row[x] != transparentValue)
                ++x;
            runs.push_back(RECT {start, y, x, y + 1});
        }
    }
    DeleteObject(copy);
    return RegionOf(runs);
}

HICON CreateGreyIcon(HICON icon, bool flat)
{
    ICONINFO info {};
    // Hands out new copies of the mask and colour bitmaps, which this function must delete at the
    // end.
    if (!GetIconInfo(icon, &info))
        return nullptr;
    // The icon's size: that of its colour bitmap (twice the hot spot only when it is even).
    i32 width = 0, height = 0;
    HICON grey = nullptr;
    u32* bits = nullptr;
    HBITMAP pixels = SizeOf(info.hbmColor, width, height) ? NewPixels(width, height, bits) : nullptr;
    if (pixels) {
        Blit(pixels, info.hbmColor, width, height);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
            const u32 p = bits[i] & 0xFFFFFF;
            // Black stays as it is: in see-through areas it leaves the screen unchanged, and a
            // grey there would show.
            if (!p)
                continue;
            u32 level = 0x80;
            if (!flat) {
                // Weighted sum of green, red and blue, cut to a whole number: pure green 0x00FF00
                // gives 149.685, so level 149 and pixel 0x959595.
                const double l = 0.587 * ((p >> 8) & 0xFF) + 0.299 * ((p >> 16) & 0xFF) + 0.114 * (p & 0xFF);
                level = std::min<u32>(255, u32(l));
            }
            bits[i] = (level << 16) | (level << 8) | level;
        }
        // Reuses the original mask, so the grey icon keeps the same see-through shape.
        ICONINFO made {TRUE, 0, 0, info.hbmMask, pixels};
        grey = CreateIconIndirect(&made);
        DeleteObject(pixels);
    }
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return grey;
}

u64 MakeVersion(u16 major, u16 minor, u16 build, u16 revision)
{
    // Each part has 16 bits of its own, so plain integer order is version order: 5, 1, 2600, 0
    // gives 0x000500010A280000.
    return (u64(major) << 48) | (u64(minor) << 32) | (u64(build) << 16) | revision;
}

i32 CompareVersions(u32 ls1, u32 ms1, u32 ls2, u32 ms2)
{
    // The high halves decide first and the low ones break a tie. Parts compare as numbers: 1.2
    // against 1.10 is 0x00010002 against 0x0001000A, so -1. Note that each low half comes before
    // its high half in the parameters.
    if (ms1 != ms2)
        return ms1 > ms2 ? 1 : -1;
    if (ls1 != ls2)
        return ls1 > ls2 ? 1 : -1;
    return 0;
}

i32 WindowsVersionOf(const OSVERSIONINFOA& info)
{
    u32 major = info.dwMajorVersion, minor = info.dwMinorVersion;
    // The platform must be settled first, since version 4.0 alone does not tell the two families
    // apart. On NT the codes rise with the version, 5.1 giving 8 and 6.1 giving 11; unlisted ones
    // such as 5.3 give 0.
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return 1;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major == 4 && minor == 10)
            return 3;
        if (major == 4 && minor == 90)
            return 4;
        return 0;
    case VER_PLATFORM_WIN32_NT:
        if (major == 3 && minor == 51)
            return 5;
        if (major == 4 && minor == 0)
            return 6;
        if (major == 5)
            return minor == 0 ? 7 : minor == 1 ? 8 : minor == 2 ? 9 : 0;
        if (major == 6 && minor < 2)
            return minor == 0 ? 10 : 11;
        // Open-ended: 6.2 and everything later share code 12.
        if (major > 6 || (major == 6 && minor >= 2))
            return 12;
        return 0;
    default:
        return 0;
    }
}

i32 WindowsVersion()
{
    OSVERSIONINFOA info{};
    // GetVersionExA fails unless the size is filled in beforehand.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info))
        return 0;
    // From Windows 8.1 on, a program whose manifest does not name the system is told 6.2; the code
    // is 12 either way.
    return WindowsVersionOf(info);
}

} // namespace Win::Util
