#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/LogCapture.h"
#include "platform/win32/DIB.h"
#include "platform/winapi/counters.h"

using namespace Kelb::Graphic;
namespace U = Win::Util;

namespace {

// An image whose every byte is its index in the packed rows, so rows can be told apart.
ImageData Pattern(u32 format, i32 width, i32 height)
{
    ImageData image;
    EXPECT_TRUE(image.CreateData(width, height, format, 0));
    for (i32 y = 0; y < height; ++y)
        for (i32 i = 0; i < image.LineSize(); ++i)
            image.RowAddress(y)[i] = static_cast<u8>(y * 16 + i + 1);
    return image;
}

BITMAPINFOHEADER HeaderOf(HGLOBAL dib)
{
    BITMAPINFOHEADER h{};
    std::memcpy(&h, GlobalLock(dib), sizeof(h));
    GlobalUnlock(dib);
    return h;
}

// A DIB block from a header, extra bytes (masks, colours) and rows.
HGLOBAL Block(BITMAPINFOHEADER h, const std::vector<u8>& rest)
{
    HGLOBAL dib = GlobalAlloc(GHND, sizeof(h) + rest.size());
    auto* p = static_cast<u8*>(GlobalLock(dib));
    std::memcpy(p, &h, sizeof(h));
    if (!rest.empty())
        std::memcpy(p + sizeof(h), rest.data(), rest.size());
    GlobalUnlock(dib);
    return dib;
}

ImageData FromBlock(BITMAPINFOHEADER h, const std::vector<u8>& rest)
{
    HGLOBAL dib = Block(h, rest);
    ImageData image = U::CreateImageFromHDIB(dib);
    GlobalFree(dib);
    return image;
}

} // namespace

TEST(DIB, ColourTableSizes)
{
    EXPECT_EQ(U::DIBColorTableSize(40, 1, 0), 8u);
    EXPECT_EQ(U::DIBColorTableSize(40, 4, 0), 64u);
    EXPECT_EQ(U::DIBColorTableSize(40, 8, 0), 1024u);
    EXPECT_EQ(U::DIBColorTableSize(40, 8, 3), 12u);
    EXPECT_EQ(U::DIBColorTableSize(40, 24, 0), 0u);
    EXPECT_EQ(U::DIBColorTableSize(12, 4, 0), 48u);
}

TEST(DIB, RoundTripPerDepth)
{
    struct Case {
        u32 format;
        u32 bitCount;
        u32 readBack;
    };
    for (Case c : {Case{IF_PALETTED_1, 1, IF_PALETTED_1}, Case{IF_PALETTED_4, 4, IF_PALETTED_4},
                   Case{IF_PALETTED_8, 8, IF_PALETTED_8}, Case{IF_X1R5G5B5, 16, IF_X1R5G5B5},
                   Case{IF_R8G8B8, 24, IF_R8G8B8}, Case{IF_X8R8G8B8, 32, IF_X8R8G8B8}}) {
        SCOPED_TRACE(c.format);
        ImageData image = Pattern(c.format, 3, 2);
        if (image.HasPalette())
            image.GetPalette().SetColor(1, 10, 20, 30);
        HGLOBAL dib = U::CreateHDIBFromImage(image);
        ASSERT_NE(dib, nullptr);
        BITMAPINFOHEADER h = HeaderOf(dib);
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, ((3 * c.bitCount + 31) / 32) * 4 * 2);
        ImageData back = U::CreateImageFromHDIB(dib);
        GlobalFree(dib);
        ASSERT_EQ(back.ImageFormat(), c.readBack);
        ASSERT_EQ(back.Width(), 3);
        ASSERT_EQ(back.Height(), 2);
        for (i32 y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(back.RowAddress(y), image.RowAddress(y), image.LineSize()), 0) << y;
        if (image.HasPalette()) {
            EXPECT_EQ(back.GetPalette().Colour(1), 0x0A141Eu);
        }
    }
    // 3 x 2 at 24 bits: rows of 12 bytes.
    ImageData rgb = Pattern(IF_R8G8B8, 3, 2);
    HGLOBAL dib = U::CreateHDIBFromImage(rgb);
    EXPECT_EQ(HeaderOf(dib).biSizeImage, 24u);
    auto* rows = static_cast<const u8*>(GlobalLock(dib)) + 40;
    EXPECT_EQ(std::memcmp(rows, rgb.RowAddress(1), 9), 0); // bottom row first
    EXPECT_EQ(std::memcmp(rows + 12, rgb.RowAddress(0), 9), 0);
    GlobalUnlock(dib);
    GlobalFree(dib);
}

TEST(DIB, SixteenBitFormatsWithMasksGoThroughBitFields)
{
    struct Case {
        u32 format;
        u16 pixels[2];
        u32 masks[3];
        u32 readBack;
        u16 back[2];
    } cases[] = {
        // 5-6-5 comes back as 5-5-5, without the lowest green bit.
        {IF_R5G6B5, {0xFFFF, 0x07E0}, {0xF800, 0x07E0, 0x001F}, IF_X1R5G5B5, {0x7FFF, 0x03E0}},
        // red; half-clear green with some blue
        {IF_A4R4G4B4, {0xFF00, 0x80F1}, {0x0F00, 0x00F0, 0x000F}, IF_A4R4G4B4, {0xFF00, 0x80F1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ImageData image;
        ASSERT_TRUE(image.CreateData(2, 1, c.format, 0));
        std::memcpy(image.RowAddress(0), c.pixels, 4);
        HGLOBAL dib = U::CreateHDIBFromImage(image);
        ASSERT_NE(dib, nullptr);
        BITMAPINFOHEADER h = HeaderOf(dib);
        EXPECT_EQ(h.biBitCount, 16);
        EXPECT_EQ(h.biCompression, BI_BITFIELDS);
        u32 masks[3];
        std::memcpy(masks, static_cast<const u8*>(GlobalLock(dib)) + 40, 12);
        GlobalUnlock(dib);
        EXPECT_EQ(std::memcmp(masks, c.masks, 12), 0);
        ImageData back = U::CreateImageFromHDIB(dib);
        GlobalFree(dib);
        ASSERT_EQ(back.ImageFormat(), c.readBack);
        u16 got[2];
        std::memcpy(got, back.RowAddress(0), 4);
        EXPECT_EQ(got[0], c.back[0]);
        EXPECT_EQ(got[1], c.back[1]);
    }
}

TEST(DIB, MasksInsideALargerHeader)
{
    // A 124-byte header: the masks follow its first 40 bytes, and the rows follow it.
    struct Case {
        u32 redMask, greenMask, blueMask;
        u16 pixel;
        u32 format;
        u16 readBack;
    } cases[] = {
        {0xF800, 0x07E0, 0x001F, 0xFFFF, IF_X1R5G5B5, 0x7FFF},
        {0x0F00, 0x00F0, 0x000F, 0xFF00, IF_A4R4G4B4, 0xFF00},
        {0x7C00, 0x03E0, 0x001F, 0x7C00, IF_X1R5G5B5, 0x7C00},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes(124 + 4, 0);
        BITMAPINFOHEADER h{124, 1, 1, 1, 16, BI_BITFIELDS, 4, 0, 0, 0, 0};
        std::memcpy(bytes.data(), &h, sizeof(h));
        const u32 masks[3] = {c.redMask, c.greenMask, c.blueMask};
        std::memcpy(bytes.data() + 40, masks, sizeof(masks));
        std::memcpy(bytes.data() + 124, &c.pixel, 2);
        HGLOBAL dib = GlobalAlloc(GHND, bytes.size());
        std::memcpy(GlobalLock(dib), bytes.data(), bytes.size());
        GlobalUnlock(dib);
        ImageData image = U::CreateImageFromHDIB(dib);
        GlobalFree(dib);
        ASSERT_EQ(image.Width(), 1) << std::hex << c.redMask;
        EXPECT_EQ(image.ImageFormat(), c.format);
        u16 got = 0;
        std::memcpy(&got, image.RowAddress(0), 2);
        EXPECT_EQ(got, c.readBack) << std::hex << c.redMask;
    }
}

namespace {

// A bit-field DIB of one row: a header of headerSize bytes with red, green, blue (and from
// 56 bytes on alpha) masks at byte 40, or the plain header followed by three masks.
ImageData FromMasks(u32 headerSize, u16 bitCount, const std::vector<u32>& masks, const std::vector<u32>& pixels)
{
    const u32 bytes = bitCount / 8;
    const u32 stride = ((u32(pixels.size()) * bytes + 3) / 4) * 4;
    const u32 maskBytes = headerSize == 40 ? 12 : 0;
    std::vector<u8> block(headerSize + maskBytes + stride, 0);
    BITMAPINFOHEADER h{headerSize, i32(pixels.size()), 1, 1, bitCount, BI_BITFIELDS, stride, 0, 0, 0, 0};
    std::memcpy(block.data(), &h, sizeof(h));
    std::memcpy(block.data() + 40, masks.data(), std::min<size_t>(masks.size(), headerSize == 40 ? 3 : 4) * 4);
    for (size_t x = 0; x < pixels.size(); ++x)
        std::memcpy(block.data() + headerSize + maskBytes + x * bytes, &pixels[x], bytes);
    HGLOBAL dib = GlobalAlloc(GHND, block.size());
    std::memcpy(GlobalLock(dib), block.data(), block.size());
    GlobalUnlock(dib);
    ImageData image = U::CreateImageFromHDIB(dib);
    GlobalFree(dib);
    return image;
}

} // namespace

TEST(DIB, EveryChannelIsReadByItsOwnMask)
{
    struct Case {
        const char* name;
        u32 headerSize;
        u16 bitCount;
        std::vector<u32> masks; // red, green, blue, alpha
        std::vector<u32> pixels;
        u32 format;
        std::vector<u32> expected; // as stored in the image's format
    } cases[] = {
        // blue-first 5-6-5: red, green, blue, white
        {"bgr565", 40, 16, {0x001F, 0x07E0, 0xF800}, {0x001F, 0x07E0, 0xF800, 0xFFFF}, IF_X1R5G5B5,
         {0x7C00, 0x03E0, 0x001F, 0x7FFF}},
        // the usual 5-6-5, the lowest green bit dropped
        {"rgb565", 40, 16, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0020, 0x0040}, IF_X1R5G5B5, {0x7FFF, 0x0000, 0x0020}},
        // 5-5-5 with its alpha bit in a larger header
        {"a1r5g5b5", 124, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xFC00, 0x001F}, IF_A1R5G5B5, {0xFC00, 0x001F}},
        // 32 bits, blue in the third byte
        {"bgr32", 40, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}, {0x000000FF, 0x00FF0000}, IF_X8R8G8B8,
         {0x00FF0000, 0x000000FF}},
        // masks in the top bytes, alpha in the lowest
        {"rgba32", 124, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {0xFF000080, 0x0000FFFF}, IF_A8R8G8B8,
         {0x80FF0000, 0xFF0000FF}},
        // the same masks without alpha, in a header of 52 bytes
        {"rgbx32", 52, 32, {0xFF000000, 0x00FF0000, 0x0000FF00}, {0xFF000000, 0x00010200}, IF_X8R8G8B8,
         {0x00FF0000, 0x00000102}},
        // ten bits a channel lose their lowest two
        {"10bit", 40, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x3FF00000, 0x20000000, 0x000003FF}, IF_X8R8G8B8,
         {0x00FF0000, 0x00800000, 0x000000FF}},
        // a channel without bits is 0; one of three bits is spread over eight
        {"nogreen", 40, 16, {0xE000, 0, 0x001F}, {0xE01F, 0x2000}, IF_X1R5G5B5, {0x7C1F, 0x1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageData image = FromMasks(c.headerSize, c.bitCount, c.masks, c.pixels);
        ASSERT_EQ(image.Width(), i32(c.pixels.size()));
        EXPECT_EQ(image.ImageFormat(), c.format);
        for (size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(image.GetRawPixel(i32(x), 0), c.expected[x]) << std::hex << c.pixels[x];
    }
    // Masks that are not one run of bits are refused.
    Kelb::LogCapture log;
    EXPECT_EQ(FromMasks(40, 16, {0xF00F, 0x07E0, 0x0010}, {0}).Width(), 0);
    EXPECT_TRUE(log.Contains("HDIB bit fields"));
}

TEST(DIB, RunLengthBlocksAreDecodedAndOtherCompressionsRefused)
{
    // 8 bits: three 7s and an end of line, one 2, end of picture.
    BITMAPINFOHEADER h{40, 3, 2, 1, 8, BI_RLE8, 8, 0, 0, 3, 0};
    const std::vector<u8> palette = {0, 0, 0, 0, 10, 10, 10, 0, 20, 20, 20, 0};
    std::vector<u8> rest = palette;
    for (u8 b : {0x03, 0x07, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01})
        rest.push_back(b);
    ImageData image = FromBlock(h, rest);
    ASSERT_EQ(image.Width(), 3);
    ASSERT_EQ(image.ImageFormat(), IF_PALETTED_8);
    EXPECT_EQ(std::vector<u8>(image.RowAddress(1), image.RowAddress(1) + 3), (std::vector<u8>{7, 7, 7}));
    EXPECT_EQ(std::vector<u8>(image.RowAddress(0), image.RowAddress(0) + 3), (std::vector<u8>{2, 0, 0}));
    EXPECT_EQ(image.GetPalette().Colour(2), 0x141414u);

    // 4 bits: a run of alternating nibbles cut at the row's end, an end of line, a move one
    // right and one row on, three literal pixels.
    h = BITMAPINFOHEADER{40, 4, 3, 1, 4, BI_RLE4, 0, 0, 0, 2, 0};
    rest = {0, 0, 0, 0, 255, 255, 255, 0};
    for (u8 b : {0x06, 0x12, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x03, 0xAB, 0xC0, 0x00, 0x01})
        rest.push_back(b);
    image = FromBlock(h, rest);
    ASSERT_EQ(image.Width(), 4);
    ASSERT_EQ(image.ImageFormat(), IF_PALETTED_4);
    EXPECT_EQ(image.RowAddress(2)[0], 0x12);
    EXPECT_EQ(image.RowAddress(2)[1], 0x12);
    EXPECT_EQ(image.RowAddress(1)[0], 0x00);
    EXPECT_EQ(image.RowAddress(0)[0], 0x0A);
    EXPECT_EQ(image.RowAddress(0)[1], 0xBC);

    Kelb::LogCapture log;
    // Data that ends before its picture does.
    h = BITMAPINFOHEADER{40, 3, 2, 1, 8, BI_RLE8, 0, 0, 0, 3, 0};
    rest = palette;
    for (u8 b : {0x03, 0x07, 0x00, 0x00, 0x00, 0x05, 1, 2})
        rest.push_back(b);
    EXPECT_EQ(FromBlock(h, rest).Width(), 0);
    EXPECT_TRUE(log.Contains("HDIB run-length data ends"));
    // More pixels than the data could ever make.
    h = BITMAPINFOHEADER{40, 30000, 30000, 1, 8, BI_RLE8, 0, 0, 0, 3, 0};
    EXPECT_EQ(FromBlock(h, rest).Width(), 0);

    // JPEG, PNG, an unknown compression, run lengths and bit fields at other depths.
    struct Case {
        u32 compression;
        u16 bitCount;
    };
    for (Case c : {Case{4, 24}, Case{5, 32}, Case{9, 8}, Case{BI_RLE8, 4}, Case{BI_RLE4, 8}, Case{BI_BITFIELDS, 24}}) {
        h = BITMAPINFOHEADER{40, 2, 2, 1, c.bitCount, c.compression, 0, 0, 0, 0, 0};
        log.Clear();
        EXPECT_EQ(FromBlock(h, std::vector<u8>(2048, 0x55)).Width(), 0) << c.compression << " " << c.bitCount;
        EXPECT_TRUE(log.Contains("HDIB compression")) << c.compression;
    }
}

TEST(DIB, DepthsWithoutBlocksAndDamagedBlocks)
{
    EXPECT_EQ(U::CreateHDIBFromImage(Pattern(IF_PALETTED_2, 4, 4)), nullptr);
    EXPECT_EQ(U::CreateHDIBFromImage(ImageData()), nullptr);
    EXPECT_EQ(U::CreateImageFromHDIB(nullptr).Width(), 0);

    // Negative height: the first stored row is the top row.
    BITMAPINFOHEADER h{40, 1, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    ImageData top = FromBlock(h, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(top.Height(), 2);
    EXPECT_EQ(top.RowAddress(0)[0], 1);
    EXPECT_EQ(top.RowAddress(1)[0], 5);

    Kelb::LogCapture log;
    h.biHeight = 1000; // rows beyond the block
    EXPECT_EQ(FromBlock(h, {1, 2, 3, 4}).Width(), 0);
    h.biHeight = 1;
    h.biBitCount = 2;
    EXPECT_EQ(FromBlock(h, std::vector<u8>(64)).Width(), 0);
    EXPECT_TRUE(log.Contains("HDIB unsupported 2"));
    h.biBitCount = 8;
    h.biClrUsed = 0; // a 1024-byte colour table that is not there
    EXPECT_EQ(FromBlock(h, std::vector<u8>(16)).Width(), 0);
    h.biSize = 0x7FFFFFFF;
    EXPECT_EQ(FromBlock(h, {}).Width(), 0);
    HGLOBAL tiny = GlobalAlloc(GHND, 8);
    EXPECT_EQ(U::CreateImageFromHDIB(tiny).Width(), 0);
    GlobalFree(tiny);
}

namespace {

// A 32-bit bitmap of width x height pixels (0x00RRGGBB), rows from the top.
HBITMAP Bitmap32(i32 width, i32 height, const std::vector<u32>& pixels)
{
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bits, nullptr);
    if (bits)
        std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return bitmap;
}

COLORREF PixelOf(HBITMAP bitmap, i32 x, i32 y)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

constexpr u32 kPink = 0x00FF00FF;

} // namespace

TEST(BitmapRegions, RunsOfOtherPixelsRowByRow)
{
    // . X X .
    // X . . X
    HBITMAP bitmap = Bitmap32(4, 2, {kPink, 1, 2, kPink, 3, kPink, kPink, 0});
    HRGN region = U::CreateRegionFromBitmap(bitmap, kPink);
    ASSERT_NE(region, nullptr);
    const char* inside = "0110"
                         "1001";
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 4; ++x)
            EXPECT_EQ(PtInRegion(region, x, y) != 0, inside[y * 4 + x] == '1') << x << "," << y;
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(box.bottom, 2);
    DeleteObject(region);
    DeleteObject(bitmap);

    // More runs than one block of rectangles holds.
    std::vector<u32> stripes(4002);
    for (size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = i % 2 ? kPink : 0x123456;
    bitmap = Bitmap32(4002, 1, stripes);
    region = U::CreateRegionFromBitmap(bitmap, kPink);
    ASSERT_NE(region, nullptr);
    for (i32 x : {0, 1, 3998, 3999, 4000, 4001})
        EXPECT_EQ(PtInRegion(region, x, 0) != 0, x % 2 == 0) << x;
    DeleteObject(region);
    DeleteObject(bitmap);
    EXPECT_EQ(U::CreateRegionFromBitmap(nullptr, 0), nullptr);
}

namespace {

std::vector<RECT> RectsOf(HRGN region)
{
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<u8> data(size);
    EXPECT_EQ(GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data())), size);
    const auto* header = reinterpret_cast<const RGNDATAHEADER*>(data.data());
    std::vector<RECT> rects(header->nCount);
    std::memcpy(rects.data(), data.data() + sizeof(RGNDATAHEADER), rects.size() * sizeof(RECT));
    return rects;
}

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The rectangles of a mask in bands: the runs of each row, rows with the runs of the row
// above joined to it.
std::vector<RECT> Banded(const std::vector<u32>& pixels, i32 width, i32 height)
{
    std::vector<RECT> rects;
    size_t band = 0;
    for (i32 y = 0; y < height; ++y) {
        std::vector<RECT> row;
        for (i32 x = 0; x < width; ++x) {
            if (pixels[size_t(y) * width + x] == kPink)
                continue;
            if (!row.empty() && row.back().right == x)
                ++row.back().right;
            else
                row.push_back(RECT {x, y, x + 1, y + 1});
        }
        bool same = !row.empty() && rects.size() - band == row.size() && rects.back().bottom == y;
        for (size_t i = 0; same && i < row.size(); ++i)
            same = rects[band + i].left == row[i].left && rects[band + i].right == row[i].right;
        if (same) {
            for (size_t i = band; i < rects.size(); ++i)
                rects[i].bottom = y + 1;
        } else if (!row.empty()) {
            band = rects.size();
            rects.insert(rects.end(), row.begin(), row.end());
        }
    }
    return rects;
}

} // namespace

TEST(BitmapRegions, CheckerAndDitheredMasksGiveTheirBands)
{
    constexpr i32 kSide = 256;
    // A checker: every row one run a pixel, 32768 in all, no two rows alike.
    std::vector<u32> checker(kSide * kSide);
    std::vector<RECT> expected;
    for (i32 y = 0; y < kSide; ++y)
        for (i32 x = 0; x < kSide; ++x) {
            const bool set = (x + y) % 2 == 0;
            checker[size_t(y) * kSide + x] = set ? 0x000000 : kPink;
            if (set)
                expected.push_back(RECT {x, y, x + 1, y + 1});
        }
    // A gradient dithered in cells of 2 x 2 pixels under a solid top and above an empty bottom.
    const i32 bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<u32> dithered(kSide * kSide);
    for (i32 y = 0; y < kSide; ++y)
        for (i32 x = 0; x < kSide; ++x) {
            const bool set = y < 16 || (y < 240 && bayer[(y / 2) % 4][(x / 2) % 4] * 16 < x);
            dithered[size_t(y) * kSide + x] = set ? 0x336699 : kPink;
        }
    struct Case {
        const char* name;
        const std::vector<u32>& pixels;
        std::vector<RECT> rects;
    } cases[] = {{"checker", checker, expected}, {"dithered", dithered, Banded(dithered, kSide, kSide)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = Bitmap32(kSide, kSide, c.pixels);
        HRGN region = U::CreateRegionFromBitmap(bitmap, kPink);
        ASSERT_NE(region, nullptr);
        const std::vector<RECT> rects = RectsOf(region);
        ASSERT_EQ(rects.size(), c.rects.size());
        EXPECT_TRUE(std::equal(rects.begin(), rects.end(), c.rects.begin(), Same));
        // Every pixel (and a border around) tests as the mask says, each by a binary search.
        const u64 before = winapi::detail::regionProbes;
        u64 points = 0, wrong = 0;
        for (i32 y = -1; y <= kSide; ++y)
            for (i32 x = -1; x <= kSide; ++x, ++points) {
                const bool set = x >= 0 && y >= 0 && x < kSide && y < kSide && c.pixels[size_t(y) * kSide + x] != kPink;
                wrong += (PtInRegion(region, x, y) != 0) != set;
            }
        EXPECT_EQ(wrong, 0u);
        u64 log2 = 1;
        while ((u64(1) << log2) < rects.size())
            ++log2;
        EXPECT_LE(winapi::detail::regionProbes - before, points * 2 * (log2 + 1));
        DeleteObject(region);
        DeleteObject(bitmap);
    }
    EXPECT_EQ(cases[0].rects.size(), 32768u);
    EXPECT_TRUE(Same(cases[1].rects.front(), RECT {0, 0, kSide, 16})); // the solid top is one rectangle
}

TEST(BitmapIcons, TransparentColourAndGreyCopies)
{
    // Pink is see-through; red, black and a blue-green stay.
    HBITMAP bitmap = Bitmap32(2, 2, {kPink, 0xFF0000, 0x000000, 0x0080FF});
    HICON icon = U::CreateIconFromBitmap(nullptr, bitmap, RGB(255, 0, 255));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_EQ(PixelOf(info.hbmMask, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(info.hbmMask, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(info.hbmColor, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(info.hbmColor, 1, 0), RGB(255, 0, 0));
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), RGB(255, 0, 255)); // the caller's bitmap is unchanged

    struct Case {
        bool flat;
        COLORREF red, black, blueGreen;
    } cases[] = {
        // luminance 0.587 G + 0.299 R + 0.114 B, truncated
        {false, RGB(76, 76, 76), RGB(0, 0, 0), RGB(104, 104, 104)},
        {true, RGB(128, 128, 128), RGB(0, 0, 0), RGB(128, 128, 128)},
    };
    for (const Case& c : cases) {
        HICON grey = U::CreateGreyIcon(icon, c.flat);
        ASSERT_NE(grey, nullptr);
        ASSERT_TRUE(GetIconInfo(grey, &info));
        EXPECT_EQ(PixelOf(info.hbmColor, 1, 0), c.red) << c.flat;
        EXPECT_EQ(PixelOf(info.hbmColor, 0, 1), c.black) << c.flat;
        EXPECT_EQ(PixelOf(info.hbmColor, 1, 1), c.blueGreen) << c.flat;
        EXPECT_EQ(PixelOf(info.hbmMask, 0, 0), RGB(255, 255, 255)) << c.flat; // the icon's own mask
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
        DestroyIcon(grey);
    }
    DestroyIcon(icon);
    DeleteObject(bitmap);

    // An icon of odd size is greyed whole: its last column and row too, and one pixel alone.
    for (const i32 size : {3, 1}) {
        SCOPED_TRACE(size);
        bitmap = Bitmap32(size, size, std::vector<u32>(size_t(size) * size, 0xFF0000));
        icon = U::CreateIconFromBitmap(nullptr, bitmap, RGB(255, 0, 255));
        HICON grey = U::CreateGreyIcon(icon, true);
        ASSERT_NE(grey, nullptr);
        ASSERT_TRUE(GetIconInfo(grey, &info));
        EXPECT_EQ(PixelOf(info.hbmColor, size - 1, size - 1), RGB(128, 128, 128));
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
        DestroyIcon(grey);
        DestroyIcon(icon);
        DeleteObject(bitmap);
    }
    EXPECT_EQ(U::CreateIconFromBitmap(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(U::CreateGreyIcon(nullptr, true), nullptr);
}

TEST(SystemInfo, VersionsAndWindowsCodes)
{
    EXPECT_EQ(U::MakeVersion(4, 2, 0, 95), 0x000400020000005Full);
    EXPECT_EQ(U::CompareVersions(1, 2, 0, 2), 1);
    EXPECT_EQ(U::CompareVersions(5, 1, 0, 2), -1);
    EXPECT_EQ(U::CompareVersions(0x80000000u, 1, 1, 1), 1);
    EXPECT_EQ(U::CompareVersions(3, 3, 3, 3), 0);

    struct Case {
        DWORD platform, major, minor;
        i32 code;
    };
    for (Case c : {Case{VER_PLATFORM_WIN32_NT, 6, 3, 12}, Case{VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0},
                   Case{VER_PLATFORM_WIN32_WINDOWS, 4, 90, 4}, Case{VER_PLATFORM_WIN32_NT, 5, 1, 8},
                   Case{VER_PLATFORM_WIN32_NT, 6, 1, 11}, Case{VER_PLATFORM_WIN32_NT, 10, 0, 12},
                   Case{VER_PLATFORM_WIN32s, 3, 1, 1}, Case{VER_PLATFORM_NOT_WINDOWS, 6, 1, 0}}) {
        OSVERSIONINFOA info{};
        info.dwPlatformId = c.platform;
        info.dwMajorVersion = c.major;
        info.dwMinorVersion = c.minor;
        EXPECT_EQ(U::WindowsVersionOf(info), c.code) << c.major << "." << c.minor;
    }
    EXPECT_EQ(U::WindowsVersion(), 0); // this system is not Windows
}
