/*
 * Checks drawing and the system answers around it: text, fills and stretched pictures in windows,
 * bitmaps of several depths, regions, message boxes, the user's language and icons. Window tests
 * paint through a device context and then read the pixels that the fake backend recorded for that
 * window's id; bitmap and region tests need no window. One test repeats the loading picture on a
 * real X display in a child process, which reports its result by exit code alone. Region results
 * are turned into text or compared with a slow pixel-by-pixel model, so that order and splitting
 * count as well as the area covered.
 */
#include "fake_backend.h"
#include "platform/winapi/counters.h"
#include "platform/winapi/font.h"
#include "winapi.h"

#include <SDL.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include "platform/winapi/icons.h"
#include <sys/wait.h>
#include <unistd.h>

namespace {

LRESULT CALLBACK Plain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// WS_VISIBLE is the only style, without caption or border, so the client area has the full w by h
// that the pixel checks index by.
HWND MakeWindow(int w = 640, int h = 480)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "PaintClass";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "PaintClass", "paint", WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// What the application shows before its renderer exists.
void PaintLoading(HWND hwnd)
{
    HDC dc = GetDC(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, "loading...", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    ReleaseDC(hwnd, dc);
    UpdateWindow(hwnd);
}

// The edges start inside out, so the first white pixel found sets all four; with no white pixel
// right stays below left. The edges are inclusive, unlike those of a RECT.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0, others = 0;
};

Box WhiteBox(const std::vector<std::uint32_t>& px, int w, int h)
{
    Box b;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The top byte is masked off, so only the colour is compared. Black is the background
            // and is not counted; a pixel of another colour goes to others.
            std::uint32_t p = px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
            if (p == 0xFFFFFF) {
                ++b.count;
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            } else if (p != 0) {
                ++b.others;
            }
        }
    }
    return b;
}

void ExpectLoadingText(const std::vector<std::uint32_t>& px, int w, int h)
{
    Box b = WhiteBox(px, w, h);
    EXPECT_EQ(b.others, 0);
    // Without white pixels the box is still inside out and the checks below would mean nothing,
    // hence the ASSERT. It leaves only this function, not the test that called it.
    ASSERT_GT(b.count, 50);
    // Ten 6-pixel cells, centred: the text spans x 290..348 and the glyph rows y 236..243.
    EXPECT_GE(b.left, 290);
    EXPECT_LE(b.right, 349);
    EXPECT_GE(b.top, 235);
    EXPECT_LE(b.bottom, 245);
    // 319.5 is the middle of columns 0 to 639.
    EXPECT_NEAR((b.left + b.right) / 2.0, 319.5, 3);
    // The first glyph is the letter l: its stem is the column of pixels at the left edge.
    const std::uint8_t* l = winapi::detail::GlyphRows('l');
    // Each glyph row holds five columns with bit 0x10 leftmost. Rows are counted from the topmost
    // white pixel, which works because the l reaches the top of the text, while the column is
    // fixed at 290, that is (640 - 10 * 6) / 2.
    for (int row = 0; row < winapi::detail::kFontGlyphRows; ++row) {
        for (int col = 0; col < 5; ++col) {
            bool on = l[row] & (0x10 >> col);
            std::uint32_t p = px[static_cast<std::size_t>(b.top + row) * w + 290 + col] & 0xFFFFFF;
            EXPECT_EQ(p == 0xFFFFFF, on) << "row " << row << " col " << col;
        }
    }
}

using Paint = FakeWindowTest;

} // namespace

TEST_F(Paint, LoadingTextIsDrawnCentredOnBlackAndShown)
{
    HWND hwnd = MakeWindow();
    PaintLoading(hwnd);
    auto& shown = fake->windows[fake->IdOf(hwnd)];
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    ExpectLoadingText(shown.pixels, 640, 480);

    RECT calc{0, 0, 0, 0};
    HDC dc = GetDC(hwnd);
    // DT_CALCRECT measures without drawing: the line height is returned and the rectangle is
    // widened. The width is 59 and not 10 * 6 = 60, in step with the 59 columns from 290 to 348.
    EXPECT_EQ(DrawTextA(dc, "loading...", -1, &calc, DT_CALCRECT | DT_SINGLELINE), winapi::detail::kFontLineHeight);
    EXPECT_EQ(calc.right, 59);
    ReleaseDC(hwnd, dc);
}

TEST_F(Paint, BeginPaintValidatesAndEndPaintShowsTheFill)
{
    HWND hwnd = MakeWindow(8, 4);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    ASSERT_NE(dc, nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // validated
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // This covers columns 0 to 3 of the 8, so pixel 0 takes the second fill and pixel 7 keeps the
    // white one. A system colour stands in for a brush as its index plus one, which keeps index 0
    // apart from a null brush.
    RECT half{0, 0, 4, 4};
    FillRect(dc, &half, reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1)));
    EXPECT_TRUE(EndPaint(hwnd, &ps));
    auto& shown = fake->windows[fake->IdOf(hwnd)];
    ASSERT_EQ(shown.pixels.size(), 32u);
    // Window pixels are 0xRRGGBB, while RGB() puts red in the lowest byte. 212, 208, 200 is D4,
    // D0, C8 here, so the two forms can't be compared directly.
    EXPECT_EQ(shown.pixels[0], 0xD4D0C8u);
    EXPECT_EQ(shown.pixels[7], 0xFFFFFFu);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
}

TEST_F(Paint, StretchBltScalesALoadingPicture)
{
    HWND hwnd = MakeWindow(4, 4);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 2;
    bmi.bmiHeader.biHeight = 2; // bottom row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP pic = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(pic, nullptr);
    auto* p = static_cast<std::uint32_t*>(bits);
    p[0] = 0x0000FF; // bottom left
    p[1] = 0x00FF00;
    p[2] = 0xFF0000; // top left
    p[3] = 0xFFFFFF;
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, pic);
    SetStretchBltMode(dc, COLORONCOLOR);
    // Each source pixel becomes a block of 2 by 2. The section is stored bottom row first, so p[2]
    // lands at the top left, px[0], and p[0] at the start of the last row, px[3 * 4] = px[12].
    EXPECT_TRUE(StretchBlt(dc, 0, 0, 4, 4, mem, 0, 0, 2, 2, SRCCOPY));
    // The picture has to be out of the context before it is deleted, since GDI doesn't delete a
    // bitmap that is still selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(pic));
    ReleaseDC(hwnd, dc);
    auto& px = fake->windows[fake->IdOf(hwnd)].pixels;
    EXPECT_EQ(px[0], 0xFF0000u);
    EXPECT_EQ(px[3], 0xFFFFFFu);
    EXPECT_EQ(px[12], 0x0000FFu);
    EXPECT_EQ(px[15], 0x00FF00u);
}

TEST(Bitmaps, DibRowsArePaddedAndConvertedBetweenDepths)
{
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 3, 2);
    HDC mem = CreateCompatibleDC(screen);
    SelectObject(mem, bmp);
    SetPixel(mem, 0, 0, RGB(255, 0, 0));
    SetPixel(mem, 2, 1, RGB(0, 0, 255));
    SelectObject(mem, GetStockObject(WHITE_BRUSH)); // keeps the bitmap selected

    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 3;
    bmi.bmiHeader.biHeight = 2;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    std::uint8_t rows[24] = {};
    EXPECT_EQ(GetDIBits(screen, bmp, 0, 2, rows, &bmi, DIB_RGB_COLORS), 2);
    // Three pixels of 3 bytes make 9, padded to the next multiple of 4, which is 12; two rows make
    // 24. In the first stored row pixel x = 2 starts at byte 2 * 3 = 6, and the second stored row
    // starts at byte 12.
    EXPECT_EQ(bmi.bmiHeader.biSizeImage, 24u); // rows of 12 bytes
    // Bottom row first: (2,1) is blue, stored B G R.
    EXPECT_EQ(rows[6], 255);
    EXPECT_EQ(rows[12 + 2], 255); // (0,0) red in the top row

    // A 5-6-5 DIB section reads back as colours.
    struct {
        // With a 40-byte header and BI_BITFIELDS the three masks follow the header directly, so
        // the two members have to stay adjacent and in this order.
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 1;
    info.h.biHeight = -1;
    info.h.biPlanes = 1;
    info.h.biBitCount = 16;
    info.h.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    *static_cast<std::uint16_t*>(bits) = 0xF800;
    HDC mem2 = CreateCompatibleDC(screen);
    SelectObject(mem2, dib);
    // 0xF800 sets all five red bits, and a full channel has to widen to 255, not to 31 * 8 = 248.
    EXPECT_EQ(GetPixel(mem2, 0, 0), RGB(255, 0, 0));

    // Colour to monochrome: the source background colour becomes white (1).
    HBITMAP mask = CreateBitmap(3, 2, 1, 1, nullptr);
    HDC maskDc = CreateCompatibleDC(screen);
    SelectObject(maskDc, mask);
    // The colour is set on the source context, because that is the one whose background decides
    // which pixels turn white. (0,0) is red and matches; (1,0) was never painted and doesn't.
    SetBkColor(mem, RGB(255, 0, 0));
    BitBlt(maskDc, 0, 0, 3, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(maskDc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(maskDc, 1, 0), RGB(0, 0, 0));

    BITMAP info2{};
    EXPECT_EQ(GetObjectA(mask, sizeof info2, &info2), static_cast<int>(sizeof info2));
    EXPECT_EQ(info2.bmBitsPixel, 1);
    // Three pixels of one bit fit in one byte, but rows of a device bitmap are padded to 16 bits,
    // hence 2.
    EXPECT_EQ(info2.bmWidthBytes, 2);

    // Bad headers are refused.
    BITMAPINFO bad = bmi;
    bad.bmiHeader.biBitCount = 7;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // bits still held the address of the 5-6-5 section before this call, so the check shows that a
    // refused call clears the pointer.
    EXPECT_EQ(bits, nullptr);
    bad = bmi;
    // Starting again from the good header leaves the width as the only cause of the refusal.
    bad.bmiHeader.biWidth = 1 << 20;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);

    // The contexts go first, so that the bitmaps are no longer selected when DeleteObject is
    // expected to succeed.
    DeleteDC(maskDc);
    DeleteDC(mem2);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(mask));
    EXPECT_TRUE(DeleteObject(dib));
    EXPECT_TRUE(DeleteObject(bmp));
    // A second delete of the same handle is reported as a failure.
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))); // stock objects stay
    ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, BitFieldsAreReadByTheirMasksInEveryHeaderSize)
{
    struct Case {
        DWORD headerSize;
        WORD bitCount;
        DWORD masks[3];
        std::uint32_t red, green; // the pixels of pure red and pure green
    } cases[] = {
        {124, 16, {0x001F, 0x07E0, 0xF800}, 0x001F, 0x07E0}, // masks inside a larger header, blue first
        {40, 32, {0xFFFFFF80, 0x0000007F, 0}, 0xFFFFFF80, 0x0000007F}, // a channel of 25 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        // Room for the header, three masks behind it and some spare bytes, all zero.
        std::vector<std::uint8_t> info(c.headerSize + 12 + 16, 0);
        BITMAPINFOHEADER h{c.headerSize, 2, -1, 1, c.bitCount, BI_BITFIELDS, 0, 0, 0, 0, 0};
        std::memcpy(info.data(), &h, sizeof h);
        // Offset 40 serves both cases: behind a 40-byte header the masks come next, and in the
        // 124-byte header the same offset is where its own mask fields begin.
        std::memcpy(info.data() + sizeof h, c.masks, sizeof c.masks);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
        ASSERT_NE(dib, nullptr);
        // Copying bitCount / 8 bytes takes the low half of the value for 16 bits and all of it for
        // 32, which relies on little-endian storage.
        std::memcpy(bits, &c.red, c.bitCount / 8);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, dib);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
        // The first pixel checked reading; this one checks writing. It lies bitCount / 8 bytes
        // into the row, and written starts at zero because the 16-bit case fills only two of its
        // four bytes.
        SetPixel(dc, 1, 0, RGB(0, 255, 0));
        std::uint32_t written = 0;
        std::memcpy(&written, static_cast<std::uint8_t*>(bits) + c.bitCount / 8, c.bitCount / 8);
        EXPECT_EQ(written, c.green);
        DeleteDC(dc);
        DeleteObject(dib);
    }
}

TEST(Regions, RectanglesCombineAndBadDataIsRefused)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 20, 20);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), COMPLEXREGION);
    RECT box;
    GetRgnBox(out, &box);
    EXPECT_EQ(box.right, 20);
    EXPECT_TRUE(PtInRegion(out, 15, 15));
    // The point is inside the bounding box but in neither rectangle, so a test against the box
    // alone would fail here.
    EXPECT_FALSE(PtInRegion(out, 15, 2));
    EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);

    struct {
        RGNDATAHEADER h;
        RECT r[2];
    } data{};
    data.h.dwSize = sizeof(RGNDATAHEADER);
    data.h.iType = RDH_RECTANGLES;
    data.h.nCount = 2;
    data.r[0] = RECT{0, 0, 1, 1};
    data.r[1] = RECT{1, 0, 2, 1};
    HRGN made = ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data));
    ASSERT_NE(made, nullptr);
    // Right edges are exclusive: x = 1 is outside the first rectangle and belongs to the second,
    // so this shows that both were read.
    EXPECT_TRUE(PtInRegion(made, 1, 0));
    data.h.nCount = 1000; // more rectangles than the data holds
    EXPECT_EQ(ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data)), nullptr);
    // The count is made valid again, so that the header size alone causes the next refusal.
    data.h.nCount = 1;
    data.h.dwSize = sizeof data + 64; // a header larger than the data
    EXPECT_EQ(ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data)), nullptr);
    for (HRGN r : {a, b, out, made}) DeleteObject(r);
}

// Objects without content copy nothing: the data of an empty region is its header alone,
// and a bitmap without columns takes the caller's bits without touching them.
TEST(Regions, EmptyRegionsAndBitmapsCopyNothing)
{
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    // Without a buffer the call only returns the size needed.
    const DWORD need = GetRegionData(empty, 0, nullptr);
    ASSERT_EQ(need, sizeof(RGNDATAHEADER));
    RGNDATAHEADER header {};
    EXPECT_EQ(GetRegionData(empty, need, reinterpret_cast<RGNDATA*>(&header)), need);
    EXPECT_EQ(header.nCount, 0u);
    EXPECT_EQ(header.nRgnSize, 0u);
    DeleteObject(empty);

    const std::uint8_t bits[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    HBITMAP narrow = CreateBitmap(0, 2, 1, 32, bits);
    ASSERT_NE(narrow, nullptr);
    BITMAP bm {};
    ASSERT_EQ(GetObjectA(narrow, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 0);
    EXPECT_EQ(bm.bmHeight, 2);
    DeleteObject(narrow);
}

namespace {

// Asks for the size first, then fills a buffer of that size and copies out the rectangles behind
// the header. The region has to be a valid one, since the count is read from the header without a
// check.
std::vector<RECT> RectsOf(HRGN region)
{
    std::vector<std::uint8_t> data(GetRegionData(region, 0, nullptr));
    GetRegionData(region, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
    std::vector<RECT> rects(reinterpret_cast<const RGNDATAHEADER*>(data.data())->nCount);
    if (!rects.empty()) std::memcpy(rects.data(), data.data() + sizeof(RGNDATAHEADER), rects.size() * sizeof(RECT));
    return rects;
}

// Writes each rectangle as left,top,right,bottom with a space between rectangles, in the order
// given; an empty list gives an empty string. A difference in banding therefore shows as a
// difference in text.
std::string Text(const std::vector<RECT>& rects)
{
    std::string out;
    for (const RECT& r : rects) {
        out += (out.empty() ? "" : " ") + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    }
    return out;
}

// The reverse of RectsOf: packs a header and the rectangles into one buffer, in whatever order
// they come. The header's data size and bounds stay zero, and an empty list makes an empty region.
// The caller deletes the result.
HRGN RegionOf(const std::vector<RECT>& rects)
{
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER h{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()), 0, {}};
    std::memcpy(data.data(), &h, sizeof h);
    if (!rects.empty()) std::memcpy(data.data() + sizeof h, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
}

} // namespace

// In the "or" case rows 0 to 5 hold only the first square, rows 5 to 10 hold both and join into
// the span 0 to 20, and rows 10 to 20 hold only the second, which gives three bands of one
// rectangle each.
TEST(Regions, EveryRegionIsKeptInBands)
{
    // Bands from the top: rectangles of a band share top and bottom, sorted left to right and
    // apart; bands that meet with the same spans are one.
    struct Case {
        const char* name;
        std::vector<RECT> a, b;
        int mode;
        const char* rects;
    } cases[] = {
        {"or", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, RGN_OR, "0,0,10,5 0,5,20,10 5,10,20,20"},
        {"and", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, RGN_AND, "5,5,10,10"},
        {"diff", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, RGN_DIFF, "0,0,10,5 0,5,5,10"},
        {"xor", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, RGN_XOR, "0,0,10,5 0,5,5,10 10,5,20,10 5,10,20,20"},
        {"side by side", {{0, 0, 5, 5}}, {{5, 0, 10, 5}}, RGN_OR, "0,0,10,5"},
        {"one on the other", {{0, 0, 5, 5}}, {{0, 5, 5, 10}}, RGN_OR, "0,0,5,10"},
        {"hole", {{0, 0, 9, 9}}, {{3, 3, 6, 6}}, RGN_DIFF, "0,0,9,3 0,3,3,6 6,3,9,6 0,6,9,9"},
        {"hole filled", {{0, 0, 9, 3}, {0, 3, 3, 6}, {6, 3, 9, 6}, {0, 6, 9, 9}}, {{3, 3, 6, 6}}, RGN_OR, "0,0,9,9"},
        {"apart", {{0, 0, 2, 2}, {4, 0, 6, 2}}, {{0, 4, 2, 6}}, RGN_OR, "0,0,2,2 4,0,6,2 0,4,2,6"},
        // rectangles given in any order and overlapping
        {"given", {{4, 0, 8, 4}, {0, 2, 6, 4}, {0, 0, 1, 1}, {2, 0, 5, 2}}, {}, RGN_COPY,
         "0,0,1,1 2,0,8,1 2,1,8,2 0,2,8,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRGN a = RegionOf(c.a), b = RegionOf(c.b), out = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(a, nullptr);
        const int kind = CombineRgn(out, a, b, c.mode);
        const std::vector<RECT> rects = RectsOf(out);
        EXPECT_EQ(Text(rects), c.rects);
        // The returned kind has to agree with the number of rectangles kept: none, one, or more.
        EXPECT_EQ(kind, rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
        for (HRGN r : {a, b, out}) DeleteObject(r);
    }
}

namespace {

// The banded form of a set of rectangles on a small grid, pixel by pixel: the runs of each
// row, rows with the runs of the row above joined to it.
std::string BandsByPixels(const std::vector<RECT>& rects, int side)
{
    std::vector<RECT> out;
    // Index in out of the first rectangle of the latest band; the band runs from there to the end
    // of out.
    size_t band = 0;
    for (int y = 0; y < side; ++y) {
        std::vector<RECT> row;
        for (int x = 0; x < side; ++x) {
            bool in = false;
            for (const RECT& r : rects) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            if (!in) continue;
            if (!row.empty() && row.back().right == x) ++row.back().right;
            else row.push_back(RECT{x, y, x + 1, y + 1});
        }
        // A row joins the band above only if it has as many runs and the band ends exactly at y.
        // After an empty row the bottom no longer equals y, so a gap always starts a new band. The
        // count is compared before out.back() is read, which keeps that call off an empty list.
        bool same = !row.empty() && out.size() - band == row.size() && out.back().bottom == y;
        for (size_t i = 0; same && i < row.size(); ++i)
            same = out[band + i].left == row[i].left && out[band + i].right == row[i].right;
        if (same) {
            for (size_t i = band; i < out.size(); ++i) out[i].bottom = y + 1;
        } else if (!row.empty()) {
            band = out.size();
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return Text(out);
}

} // namespace

TEST(Regions, OverlappingRectanglesGiveThePixelsBands)
{
    // Random rectangles on a 24 x 24 grid, some empty or reversed, many overlapping.
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing round fails again on the
    // next run. It gives 0 to below - 1 from the upper bits, as the low ones repeat after few
    // steps.
    auto next = [&](int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % std::uint32_t(below));
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<RECT> rects(size_t(1 + next(12)));
        for (RECT& r : rects) {
            r.left = next(24);
            r.top = next(24);
            // next(12) - 1 runs from -1 to 10, which yields reversed and empty rectangles as well
            // as real ones.
            r.right = r.left + next(12) - 1;
            r.bottom = r.top + next(12) - 1;
        }
        std::vector<RECT> clipped = rects;
        // The pixel model sees only the 24 by 24 grid. A left edge of 23 and a width of 10 would
        // reach 33, and the region would then hold pixels the model never visits.
        for (RECT& r : clipped) {
            r.right = std::min<LONG>(r.right, 24);
            r.bottom = std::min<LONG>(r.bottom, 24);
        }
        HRGN region = RegionOf(clipped);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(Text(RectsOf(region)), BandsByPixels(clipped, 24)) << "round " << round;
        DeleteObject(region);
    }
}

TEST(Regions, BandingGrowsWithTheRectanglesAndTheBands)
{
    // Staircases of tall rectangles: one that ends as one rectangle (one band of output),
    // one that widens by a step a row (a band a row), and columns that all overlap.
    struct Layout {
        const char* name;
        RECT (*make)(int i, int n);
    } layouts[] = {
        {"ends as one", [](int i, int n) { return RECT{i, i, n + 1, n + 1}; }},
        {"widening", [](int i, int n) { return RECT{i, i, i + 2, n + 2}; }},
        {"overlapping columns", [](int i, int n) { return RECT{i, i % 7, i + 50, n + i % 5}; }},
    };
    constexpr int n = 1000;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::uint64_t steps[2] = {};
        size_t out[2] = {};
        for (int k = 0; k < 2; ++k) {
            // The first pass uses 1000 rectangles, the second 8000.
            const int count = k ? 8 * n : n;
            std::vector<RECT> rects;
            for (int i = 0; i < count; ++i) rects.push_back(layout.make(i, count));
            // The counter keeps running across calls, so only its growth during RegionOf is taken.
            // RectsOf is called after that reading and can't add to it.
            const std::uint64_t before = winapi::detail::regionSweepSteps;
            HRGN region = RegionOf(rects);
            steps[k] = winapi::detail::regionSweepSteps - before;
            ASSERT_NE(region, nullptr);
            out[k] = RectsOf(region).size();
            DeleteObject(region);
        }
        // Eight times the rectangles (and at most eight times the output): about eight times
        // the steps, with a logarithm's share more, never the square.
        EXPECT_LE(out[1], 8 * out[0] + 8);
        // Sorting-like work grows by 8 * log(8000) / log(1000), about 10.4, which 11 allows;
        // quadratic work would grow 64 times.
        EXPECT_LE(steps[1], 11 * steps[0]);
    }
}

TEST_F(Paint, MessageBoxWritesALineOnStderr)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "An error occurred. Please rerun the setup.", "Initialisation Error!", MB_OK), IDOK);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Initialisation Error!: An error occurred. Please rerun the setup.\n");
    ASSERT_EQ(fake->boxes.size(), 1u);
    EXPECT_EQ(fake->boxes[0].first, "Initialisation Error!");
    // Narrow texts are code page 1252: line and box get UTF-8.
    testing::internal::CaptureStderr();
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and \xDFe would be one number.
    MessageBoxA(nullptr, "Gr\xFC\xDF" "e \x80", "Fehler", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fehler: Grüße €\n");
    ASSERT_EQ(fake->boxes.size(), 2u);
    EXPECT_EQ(fake->boxes[1].second, "Grüße €");

    // Unattended runs: the line, but no box to wait on.
    setenv("ZIZ_NO_DIALOGS", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
    unsetenv("ZIZ_NO_DIALOGS");
    // Still the two boxes from before: the unattended call answered IDOK without adding one.
    EXPECT_EQ(fake->boxes.size(), 2u);
}

TEST(System, FixedAnswersAndLanguageFromLang)
{
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(99), 0u);
    const char* saved = std::getenv("LANG");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    struct Case {
        const char* lang;
        LANGID id;
    } cases[] = {{"de_DE.UTF-8", 0x0407}, {"en_GB.UTF-8", 0x0809}, {"de_AT", 0x0C07}, {"C", 0x0409}, {"xx_YY", 0x0409}};
    // A LANGID holds the sublanguage above bit 10 and the language below it: de_AT is 3 * 0x400 +
    // 7 = 0x0C07. "C" and an unknown name both fall back to 0x0409, US English.
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetUserDefaultLangID(), c.id) << c.lang;
    }
    // A variable that was not set is removed again, not left empty, so that later tests see the
    // environment as it was.
    if (saved) setenv("LANG", keep.c_str(), 1);
    else unsetenv("LANG");
}

// Paints "loading..." in a real window of the X display and checks what SDL shows;
// returns a non-zero code for the first fault. Runs in a child process, which
// ends with _exit: the display libraries keep memory until the process ends.
int RealWindowChild(const char* display)
{
    // Both variables have to be set before the backend is made, as SDL takes its driver and
    // display from them when video starts.
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    winapi::detail::ResetForTests();
    winapi::native::Install(winapi::native::MakeSdlBackend());
    HWND hwnd = MakeWindow();
    if (!hwnd) return 2;
    // Without focus events the wait for WM_ACTIVATE at the end could only time out, so this gets a
    // code of its own.
    if (!winapi::native::Current().DeliversFocus()) return 3;
    PaintLoading(hwnd);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!winapi::native::Current().ReadBack(winapi::detail::FindLocal(hwnd)->nativeId, px, w, h)) return 4;
    if (w != 640 || h != 480) return 5;
    ExpectLoadingText(px, w, h);
    // The checks in ExpectLoadingText only record failures in this process, where the parent can't
    // see them; the exit code carries them over.
    if (testing::Test::HasFailure()) return 6;
    // The x11 driver gives the window focus, which arrives as WM_ACTIVATE.
    MSG msg;
    // Activation comes from the window system at its own time, so messages are pumped for up to 3
    // seconds, with a short sleep between rounds.
    std::uint64_t until = SDL_GetTicks64() + 3000;
    while (SDL_GetTicks64() < until) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The low word of wParam holds the activation state; the high word says whether the
            // window is minimised and is left out.
            if (msg.message == WM_ACTIVATE && LOWORD(msg.wParam) != WA_INACTIVE) return 0;
            DispatchMessageA(&msg);
        }
        SDL_Delay(10);
    }
    return 7;
}

TEST(RealWindow, LoadingTextOnTheXDisplay)
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for the test";
    // Text still buffered would be copied into the child by fork and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(RealWindowChild(display));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code, so this has to hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 crash, 2 no window, 3 no focus driver, 4 no read-back, 5 size, "
                                         "6 wrong picture, 7 no activation";
}

TEST_F(Paint, IconResourcesAreImageFilesBesideTheProgram)
{
    // No image file exists for this number, so the load gives null.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(4711)), nullptr);
    // The number in the resource name picks the file: 4712 leads to icon4712.bmp in the program's
    // folder.
    std::string path = winapi::detail::ProgramFolder() + "/icon4712.bmp";
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0xFF00FF00);
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4712));
    // The file is removed before the result is checked, so that a failed load doesn't leave it
    // behind for later runs.
    std::remove(path.c_str());
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    // GetIconInfo hands out bitmaps that the caller owns, so both are deleted here while the icon
    // itself stays in use below.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.hIcon = icon;
    wc.lpszClassName = "IconClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "IconClass", "icon", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(fake->iconWidth, 16); // the window shows the class icon
}
