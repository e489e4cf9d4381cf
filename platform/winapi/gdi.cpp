// Painting: device contexts, brushes, text, blits, bitmaps and regions.
#include "font.h"
#include "gdi_objects.h"
#include "counters.h"
#include "icons.h"
#include "internal.h"
#include "winapi/cursor.h"
#include "winapi/errors.h"
#include "winapi/gdi.h"
#include "winapi/messages.h"
#include "winapi/system.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace winapi::detail {
namespace {

// Largest width or height accepted for a bitmap. A 32-bit picture at the limit holds 16384 * 16384
// * 4 = 2^30 bytes, which still fits a 32-bit int, so raise it only after checking the byte counts
// computed in int, as in GetDIBits.
constexpr int kMaxSide = 16384;

// A COLORREF keeps red in its low byte, while surfaces keep 0xRRGGBB, so the outer bytes swap and
// green stays: 0x0000FF (red) becomes 0xFF0000. Bits above the low 24 are dropped. ToColorRef is
// the same swap in the other direction.
std::uint32_t ToRgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
COLORREF ToColorRef(std::uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// State of one device context. The object members are plain handles that the DC does not own,
// except defaultBitmap, which FreeDc removes together with the DC. Pixels are not kept here:
// Resolve works out the surface anew for each drawing call. text and bk are COLORREFs and pass
// through ToRgb before they reach a surface.
struct Dc {
    enum class Kind { Window, Memory, Screen } kind = Kind::Screen;
    HWND hwnd = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ defaultBitmap = nullptr; // the 1 by 1 monochrome bitmap of a new memory DC
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
};

// Owner of the GDI objects and DCs. A handle is the address of the object it names, so a lookup
// tells a live handle from a stale one without dereferencing it.
struct GdiTable {
    // Recursive because calls nest under it: Stock holds it while MakeStock adds objects through
    // AddGdi, which takes it again. A plain mutex would deadlock there.
    std::recursive_mutex lock;
    std::map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
    std::map<HDC, std::unique_ptr<Dc>> dcs;
    HGDIOBJ stock[18] = {};
};

GdiTable& Table()
{
    // Allocated once and not destroyed, so code that runs during program exit can still look up
    // and free handles.
    static GdiTable* t = new GdiTable;
    return *t;
}

// Marks the object before it enters the table; DeleteObject sees the flag, reports success and
// leaves the object in place.
HGDIOBJ AddStock(GdiObject* o)
{
    o->stock = true;
    return AddGdi(o);
}

// Fills the stock slots on first use. The caller must hold the table lock: the white brush slot is
// set first and also serves as the "already done" mark, so without the lock another thread could
// find the rest still null.
void MakeStock(GdiTable& t)
{
    if (t.stock[WHITE_BRUSH]) return;
    auto brush = [](COLORREF c, bool hollow) {
        auto* b = new Brush;
        b->color = c;
        b->hollow = hollow;
        return AddStock(b);
    };
    auto pen = [](COLORREF c, bool hollow) {
        auto* p = new Pen;
        p->color = c;
        p->hollow = hollow;
        return AddStock(p);
    };
    t.stock[WHITE_BRUSH] = brush(RGB(255, 255, 255), false);
    t.stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), false);
    t.stock[GRAY_BRUSH] = brush(RGB(128, 128, 128), false);
    t.stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), false);
    t.stock[BLACK_BRUSH] = brush(RGB(0, 0, 0), false);
    t.stock[NULL_BRUSH] = brush(0, true);
    t.stock[WHITE_PEN] = pen(RGB(255, 255, 255), false);
    t.stock[BLACK_PEN] = pen(0, false);
    t.stock[NULL_PEN] = pen(0, true);
    // The font slots share one Font object, so text looks the same whichever stock font is
    // selected.
    HGDIOBJ font = AddStock(new Font);
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT,
                  DEFAULT_GUI_FONT}) {
        t.stock[i] = font;
    }
    auto* palette = new GdiObject(GdiKind::Palette);
    t.stock[DEFAULT_PALETTE] = AddStock(palette);
}

HGDIOBJ Stock(int index)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    MakeStock(t);
    // An index outside the array gives null, and so does a slot that MakeStock leaves unset.
    return (index >= 0 && index < 18) ? t.stock[index] : nullptr;
}

Dc* FindDc(HDC h)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.dcs.find(h);
    return it == t.dcs.end() ? nullptr : it->second.get();
}

// Registers a DC with the stock defaults selected. The DC's address becomes its handle, taken
// before the unique_ptr is moved into the map; the move leaves the address unchanged.
HDC NewDc(Dc::Kind kind, HWND hwnd)
{
    auto dc = std::make_unique<Dc>();
    dc->kind = kind;
    dc->hwnd = hwnd;
    dc->brush = Stock(WHITE_BRUSH);
    dc->pen = Stock(BLACK_PEN);
    dc->font = Stock(SYSTEM_FONT);
    if (kind == Dc::Kind::Memory) {
        // A new memory DC must have something to draw on, so it gets its own 1 by 1 bitmap. It is
        // counted as selected like one put there by SelectObject, which keeps the later decrement
        // in SelectObject or FreeDc balanced.
        dc->defaultBitmap = AddGdi(NewBitmap(1, 1, 1));
        dc->bitmap = dc->defaultBitmap;
        FindGdiOf<Bitmap>(dc->bitmap, GdiKind::Bitmap)->selectedCount++;
    }
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    HDC h = reinterpret_cast<HDC>(dc.get());
    t.dcs[h] = std::move(dc);
    return h;
}

// Removes a DC and ends its hold on the selected bitmap, so that DeleteObject will accept that
// bitmap afterwards. An unknown handle is ignored.
void FreeDc(HDC h)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.dcs.find(h);
    if (it == t.dcs.end()) return;
    if (auto* b = FindGdiOf<Bitmap>(it->second->bitmap, GdiKind::Bitmap)) b->selectedCount--;
    // The handle is saved before the DC is erased, since erasing frees the Dc it is read from. The
    // default bitmap is then taken out of the table directly, whether or not it is still the
    // selected one.
    HGDIOBJ def = it->second->defaultBitmap;
    t.dcs.erase(it);
    if (def) t.objects.erase(def);
}

// Where a DC draws: a window's canvas or a bitmap, with origin and clip in its pixels.
struct Target {
    // Exactly one of canvas and bitmap is set once Resolve succeeds; Get and Set choose by canvas.
    // A Target borrows both pointers, so it should last no longer than the drawing call that
    // resolved it.
    std::uint32_t* canvas = nullptr;
    int canvasWidth = 0;
    Bitmap* bitmap = nullptr;
    int ox = 0, oy = 0;
    RECT clip{};

    bool Inside(int x, int y) const { return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom; }
    // x and y are surface coordinates inside the clip.
    std::uint32_t Get(int x, int y) const
    {
        // The row offset is computed as size_t, so a large canvas does not overflow int. Neither
        // Get nor Set checks bounds; callers clip or ask Inside first.
        return canvas ? canvas[static_cast<std::size_t>(y) * canvasWidth + x] : bitmap->Get(x, y);
    }
    void Set(int x, int y, std::uint32_t rgb)
    {
        if (canvas) canvas[static_cast<std::size_t>(y) * canvasWidth + x] = rgb & 0xFFFFFF;
        else bitmap->Set(x, y, rgb);
    }
};

// Finds the pixels behind a DC and the area that may be drawn. It returns false for a screen DC,
// for a window that is gone and for a surface without pixels; most drawing calls then report
// success without drawing, while the pixel calls report failure.
bool Resolve(Dc& dc, Target& t)
{
    if (dc.kind == Dc::Kind::Memory) {
        t.bitmap = FindGdiOf<Bitmap>(dc.bitmap, GdiKind::Bitmap);
        if (!t.bitmap || t.bitmap->bits.empty()) return false;
        t.clip = RECT{0, 0, t.bitmap->width, t.bitmap->height};
        return true;
    }
    if (dc.kind != Dc::Kind::Window) return false;
    Window* w = FindLocal(dc.hwnd);
    if (!w) return false;
    Window* top = w;
    // A child without a native window of its own draws on the canvas of an ancestor, so climb
    // until a window with a native id, a non-child or the last local parent is reached.
    while (top->nativeId == 0 && (top->style & WS_CHILD) && top->parent && FindLocal(top->parent)) {
        top = FindLocal(top->parent);
    }
    // Must come before the canvas pointer and width are read below, since a change of size may
    // move the pixels.
    SizeCanvas(*top);
    if (top->canvas.empty()) return false;
    t.canvas = top->canvas.data();
    t.canvasWidth = top->canvasWidth;
    // DC coordinates start at the window's corner, surface coordinates at the canvas corner. With
    // a child's rect at left 130 and its top window's at 100, ox is 30, so DC column 5 is canvas
    // column 35. The clip is the child's client area cut to the canvas, which keeps it from
    // painting past either.
    t.ox = w->rect.left - top->rect.left;
    t.oy = w->rect.top - top->rect.top;
    t.clip = RECT{std::max(0, t.ox), std::max(0, t.oy), std::min(top->canvasWidth, t.ox + w->ClientWidth()),
                  std::min(top->canvasHeight, t.oy + w->ClientHeight())};
    return true;
}

// Fills a rectangle given in DC coordinates. r is a copy, shifted to the surface and cut to the
// clip: with ox 10 and a clip from 10 to 40, columns 0 to 50 become 10 to 40. If nothing remains
// across, the fill count is zero or negative and no pixel is written.
void FillSurface(Target& t, RECT r, std::uint32_t rgb)
{
    r.left = std::max(r.left + t.ox, t.clip.left);
    r.top = std::max(r.top + t.oy, t.clip.top);
    r.right = std::min(r.right + t.ox, t.clip.right);
    r.bottom = std::min(r.bottom + t.oy, t.clip.bottom);
    for (int y = r.top; y < r.bottom; ++y) {
        if (t.canvas) {
            std::fill_n(t.canvas + static_cast<std::size_t>(y) * t.canvasWidth + r.left, r.right - r.left, rgb & 0xFFFFFF);
        } else {
            for (int x = r.left; x < r.right; ++x) t.bitmap->Set(x, y, rgb);
        }
    }
}

// Gets a brush's colour as 0xRRGGBB. False means there is nothing to paint with, either a hollow
// brush or an unknown handle, and rgb is then left as it was; StretchBlt relies on that to keep
// its pattern at 0.
bool BrushColor(HBRUSH h, std::uint32_t& rgb)
{
    auto v = reinterpret_cast<ULONG_PTR>(h);
    // These handles are small numbers and not table entries. GetSysColorBrush makes them as index
    // + 1, so handle 6 means system colour 5 and null remains free to mean no brush.
    if (v >= 1 && v <= 31) { // COLOR_x + 1: a system colour
        rgb = ToRgb(GetSysColor(static_cast<int>(v - 1)));
        return true;
    }
    auto* b = FindGdiOf<Brush>(h, GdiKind::Brush);
    if (!b || b->hollow) return false;
    rgb = ToRgb(b->color);
    return true;
}

// Copies the text a caller passed. A negative count means read up to the terminator; otherwise
// count is an upper limit and an earlier terminator still ends the text. Null gives an empty
// string.
std::string TextOf(LPCSTR text, int count)
{
    if (!text) return {};
    if (count < 0) return text;
    return std::string(text, strnlen(text, static_cast<std::size_t>(count)));
}

// Draws one line of text with its top left corner at (x, y) in DC coordinates, clipped to clip.
void DrawLine(Target& t, const Dc& dc, int x, int y, const std::string& line, const RECT* clip)
{
    RECT c = t.clip;
    if (clip) {
        c.left = std::max(c.left, clip->left + t.ox);
        c.top = std::max(c.top, clip->top + t.oy);
        c.right = std::min(c.right, clip->right + t.ox);
        c.bottom = std::min(c.bottom, clip->bottom + t.oy);
    }
    // Each character fills a cell of 6 by 10 pixels: a blank row, 8 glyph rows, another blank row,
    // and a blank column at the right. In OPAQUE mode the blank parts are painted in the
    // background colour too, so neighbouring cells form an unbroken strip; in TRANSPARENT mode
    // pixels that are off stay untouched.
    std::uint32_t fg = ToRgb(dc.text), bg = ToRgb(dc.bk);
    int sx = x + t.ox, sy = y + t.oy;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::uint8_t* rows = GlyphRows(static_cast<unsigned char>(line[i]));
        int cx = sx + static_cast<int>(i) * kFontAdvance;
        for (int ry = 0; ry < kFontLineHeight; ++ry) {
            int py = sy + ry;
            if (py < c.top || py >= c.bottom) continue;
            int gy = ry - 1; // one blank row above the glyph
            std::uint8_t bitsRow = (gy >= 0 && gy < kFontGlyphRows) ? rows[gy] : 0;
            for (int rx = 0; rx < kFontAdvance; ++rx) {
                int px = cx + rx;
                if (px < c.left || px >= c.right) continue;
                // Bit 4 is the leftmost pixel: row value 0x11 lights columns 0 and 4. Column 5 is
                // the gap, and the rx < 5 test keeps it off.
                bool on = rx < 5 && (bitsRow & (0x10 >> rx));
                if (on) t.Set(px, py, fg);
                else if (dc.bkMode == OPAQUE) t.Set(px, py, bg);
            }
        }
    }
}

// Splits at CR, LF or CR LF, the pair counting as one break. The result has at least one line, so
// empty text still measures one line high, and a break at the end adds an empty last line. With
// single set, break characters are dropped: "a\r\nb" becomes "ab".
std::vector<std::string> SplitLines(const std::string& text, bool single)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (single) continue;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    return lines;
}

// The visible width leaves out the gap after the last glyph: three characters give 3 * 6 - 1 = 17.
// GetTextExtentPoint32A counts that gap and gives 18, so the two must not be mixed when placing
// text.
int TextWidth(const std::string& s) { return s.empty() ? 0 : static_cast<int>(s.size()) * kFontAdvance - 1; }

// Combines source, destination and pattern for one pixel. The inverting codes also set the top
// byte, so the caller has to mask the result to 24 bits. A code not listed acts as a plain copy,
// and UsesSource answers true for it, so the two functions must be changed together.
std::uint32_t ApplyRop(DWORD rop, std::uint32_t s, std::uint32_t d, std::uint32_t pattern)
{
    switch (rop) {
    case SRCCOPY: return s;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case SRCINVERT: return s ^ d;
    case SRCERASE: return s & ~d;
    case NOTSRCCOPY: return ~s;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    case PATCOPY: return pattern;
    default: return s;
    }
}

bool UsesSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT && rop != PATCOPY; }

// Entries are written blue, green, red, so the second one, {0, 0, 128, 0}, is dark red.
const RGBQUAD kVga[16] = {{0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
                          {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
                          {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
                          {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};

// Colours for a palette bitmap that brings none of its own; depths above 8 get an empty list.
std::vector<RGBQUAD> DefaultPalette(int bpp)
{
    std::vector<RGBQUAD> p;
    if (bpp == 1) {
        p = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (bpp == 4) {
        p.assign(kVga, kVga + 16);
    } else if (bpp == 8) {
        // A cube of 6 * 6 * 6 = 216 colours with steps of 51, blue changing fastest: index 5 is
        // pure blue, index 215 white. The 40 greys that follow bring the total to 256, so each
        // 8-bit index has an entry.
        for (int i = 0; i < 216; ++i) {
            p.push_back(RGBQUAD{static_cast<BYTE>((i % 6) * 51), static_cast<BYTE>(((i / 6) % 6) * 51),
                                static_cast<BYTE>((i / 36) * 51), 0});
        }
        for (int i = 0; i < 40; ++i) {
            BYTE g = static_cast<BYTE>(i * 255 / 39);
            p.push_back(RGBQUAD{g, g, g, 0});
        }
    }
    return p;
}

// Index of the palette entry with the smallest squared distance in RGB. On a tie the lower index
// wins, and an empty palette gives 0. It searches the whole palette, and WritePixel calls it for
// each pixel at palette depths.
int Nearest(const std::vector<RGBQUAD>& palette, std::uint32_t rgb)
{
    int best = 0;
    long bestD = -1;
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long dr = r - palette[i].rgbRed, dg = g - palette[i].rgbGreen, db = b - palette[i].rgbBlue;
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Number of zero bits below the mask's lowest set bit: 0x7C00 gives 10. A zero mask gives 0;
// without the mask test the loop would not end.
int MaskShift(DWORD mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Turns a masked pixel into 0xRRGGBB, the masks being in the order red, green, blue. Each channel
// is scaled to 0..255 with rounding: with mask 0x03E0 the largest value is 31, so 16 becomes (16 *
// 255 + 15) / 31 = 132. A channel with a zero mask comes out as 0.
std::uint32_t FromMasked(std::uint32_t v, const DWORD masks[3])
{
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        DWORD m = masks[c];
        if (!m) continue;
        int shift = MaskShift(m);
        // 64 bits: masks may be as wide as the pixel.
        std::uint64_t max = m >> shift;
        std::uint64_t value = (v & m) >> shift;
        auto byte = static_cast<std::uint32_t>(max ? (value * 255 + max / 2) / max : 0);
        out |= byte << (16 - 8 * c);
    }
    return out;
}

// The inverse of FromMasked, rounding as well, so a value survives the trip: 132 in a 5-bit
// channel becomes (132 * 31 + 127) / 255 = 16, the value it came from.
std::uint32_t ToMasked(std::uint32_t rgb, const DWORD masks[3])
{
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        DWORD m = masks[c];
        if (!m) continue;
        int shift = MaskShift(m);
        std::uint64_t max = m >> shift;
        std::uint64_t byte = (rgb >> (16 - 8 * c)) & 0xFF;
        out |= static_cast<std::uint32_t>((byte * max + 127) / 255) << shift;
    }
    return out;
}

// Layout of 16-bit pixels without masks of their own: 5 bits each for red, green and blue, the top
// bit unused.
const DWORD k555[3] = {0x7C00, 0x03E0, 0x001F};

// Palette index of pixel x in a packed row, where the leftmost pixel sits in the highest bits. At
// 1 bit, pixel 10 is bit 5 of byte 1; at 4 bits, an even x is the high half of its byte.
int Index(const std::uint8_t* row, int x, int bpp)
{
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    default: return 0;
    }
}

// Uses the same layout as Index and changes only the bits of pixel x, because at 1 and 4 bits its
// neighbours share the byte.
void SetIndex(std::uint8_t* row, int x, int bpp, int index)
{
    switch (bpp) {
    case 1: {
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(index ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case 4: {
        int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((index & 0xF) << shift));
        break;
    }
    case 8: row[x] = static_cast<std::uint8_t>(index); break;
    default: break;
    }
}

// Reads a pixel of packed rows in a DIB format.
std::uint32_t ReadPixel(const std::uint8_t* row, int x, int bpp, const std::vector<RGBQUAD>& palette, const DWORD* masks)
{
    switch (bpp) {
    case 1:
    case 4:
    case 8: {
        int i = Index(row, x, bpp);
        // Palettes may be shorter than the depth allows, since DescribeInfo honours biClrUsed; an
        // index past the end reads as black.
        if (static_cast<std::size_t>(i) >= palette.size()) return 0;
        const RGBQUAD& q = palette[static_cast<std::size_t>(i)];
        return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    }
    case 16: {
        std::uint16_t v;
        // memcpy because the row may be the caller's memory at an unaligned address.
        std::memcpy(&v, row + x * 2, 2);
        return FromMasked(v, masks ? masks : k555);
    }
    case 24: return (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16) | (row[x * 3 + 1] << 8) | row[x * 3];
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return masks ? FromMasked(v, masks) : (v & 0xFFFFFF);
    }
    default: return 0;
    }
}

// Counterpart of ReadPixel. Palette depths store the nearest entry and masked depths a rounded
// value, so reading back can give a slightly different colour. Without masks a 32-bit pixel is
// stored with a zero top byte.
void WritePixel(std::uint8_t* row, int x, int bpp, const std::vector<RGBQUAD>& palette, const DWORD* masks,
                std::uint32_t rgb)
{
    switch (bpp) {
    case 1:
    case 4:
    case 8: SetIndex(row, x, bpp, Nearest(palette, rgb)); break;
    case 16: {
        auto v = static_cast<std::uint16_t>(ToMasked(rgb, masks ? masks : k555));
        std::memcpy(row + x * 2, &v, 2);
        break;
    }
    case 24:
        row[x * 3] = rgb & 0xFF;
        row[x * 3 + 1] = (rgb >> 8) & 0xFF;
        row[x * 3 + 2] = (rgb >> 16) & 0xFF;
        break;
    case 32: {
        std::uint32_t v = masks ? ToMasked(rgb, masks) : (rgb & 0xFFFFFF);
        std::memcpy(row + x * 4, &v, 4);
        break;
    }
    default: break;
    }
}

bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// The format of a BITMAPINFO as a bitmap description (no pixels); false when it is not one we read.
bool DescribeInfo(const BITMAPINFO* info, Bitmap& out)
{
    if (!info) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide)
        return false;
    if (!ValidDepth(h.biBitCount)) return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)))
        return false;
    out.width = h.biWidth;
    out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A negative height in the header means the rows run from the top down; the stored height is
    // positive and topDown carries the sign.
    out.topDown = h.biHeight < 0;
    out.bpp = h.biBitCount;
    out.compression = h.biCompression;
    const auto* after = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // The masks follow the first 40 bytes: after the plain header, inside larger ones.
        const auto* masks = reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
        std::memcpy(out.masks, masks, sizeof out.masks);
    } else if (out.bpp <= 8) {
        // biClrUsed limits the palette but cannot exceed what the depth can index: at 8 bits, 16
        // gives 16 entries, 300 gives 256, and 0 stands for the full 256. The table is read right
        // after the header, whose length is biSize and may be more than 40.
        std::size_t n = h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, std::size_t{1} << out.bpp) : (std::size_t{1} << out.bpp);
        out.palette.resize(n);
        std::memcpy(out.palette.data(), after, n * sizeof(RGBQUAD));
    }
    return true;
}

// Null means the depth's standard layout; ReadPixel and WritePixel then use 5-5-5 at 16 bits and
// plain 0xRRGGBB at 32.
const DWORD* MasksOf(const Bitmap& b)
{
    if (b.compression == BI_BITFIELDS) return b.masks;
    return nullptr;
}


} // namespace

// Get and Set speak 0xRRGGBB at every supported depth, so code that copies between bitmaps of
// different depths converts without further work. Neither checks x or y; the caller must keep them
// inside the bitmap.
std::uint32_t Bitmap::Get(int x, int y) const { return ReadPixel(Row(y), x, bpp, palette, MasksOf(*this)); }
void Bitmap::Set(int x, int y, std::uint32_t rgb) { WritePixel(Row(y), x, bpp, palette, MasksOf(*this), rgb); }

GdiObject* FindGdi(HGDIOBJ h)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(h);
    return it == t.objects.end() ? nullptr : it->second.get();
}

// Takes ownership: from here on the table deletes the object, and the caller should keep only the
// handle.
HGDIOBJ AddGdi(GdiObject* o)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    HGDIOBJ h = reinterpret_cast<HGDIOBJ>(o);
    t.objects[h].reset(o);
    return h;
}

// Makes a zeroed bitmap that is not in the table yet, so the caller owns it until AddGdi. Sides
// are clamped to 0..kMaxSide, so a caller must loop over the bitmap's own width and height, not
// over what it asked for. A side of 0 gives a bitmap without pixels, which Resolve refuses.
Bitmap* NewBitmap(int width, int height, int bpp)
{
    auto* b = new Bitmap;
    b->width = std::clamp(width, 0, kMaxSide);
    b->height = std::clamp(height, 0, kMaxSide);
    b->bpp = bpp;
    b->palette = DefaultPalette(bpp);
    b->bits.assign(static_cast<std::size_t>(b->Stride()) * b->height, 0);
    return b;
}

// Copies a bitmap, scaling when a different size is asked for; a width or height of 0 or less
// means the source's own. The result belongs to the caller until it is given to AddGdi.
Bitmap* CopyBitmap(const Bitmap& s, int width, int height)
{
    if (width <= 0) width = s.width;
    if (height <= 0) height = s.height;
    if (width == s.width && height == s.height) {
        auto* b = new Bitmap(s);
        // The plain copy takes over the source's bookkeeping too. Left as it was, the new bitmap
        // could look selected or stock, and DeleteObject would then keep it for good.
        b->selectedCount = 0;
        b->stock = false;
        return b;
    }
    Bitmap* b = NewBitmap(width, height, s.bpp);
    // Palette, compression and masks are set before the pixel loop because Set encodes through
    // them. The loop takes the nearest earlier source pixel: going from width 4 to 2, columns 0
    // and 1 read source columns 0 and 2.
    b->palette = s.palette;
    b->compression = s.compression;
    std::memcpy(b->masks, s.masks, sizeof b->masks);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) b->Set(x, y, s.Get(x * s.width / width, y * s.height / height));
    }
    return b;
}

} // namespace winapi::detail

using namespace winapi::detail;

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    Window* w = FindLocal(hwnd);
    if (!w || !ps) return nullptr;
    *ps = PAINTSTRUCT{};
    // The paint rectangle and the erase flag are read before ValidateRect runs, so ps describes
    // the window as it was when painting began. A window with nothing invalid reports its whole
    // client area.
    ps->rcPaint = w->invalid ? w->invalidRect : RECT{0, 0, w->ClientWidth(), w->ClientHeight()};
    bool erase = w->erase;
    ValidateRect(hwnd, nullptr);
    HDC hdc = NewDc(Dc::Kind::Window, hwnd);
    ps->hdc = hdc;
    // The window is asked to erase itself only if an erase was pending, and fErase is left true
    // only when its handler answers 0. The DC must exist by now, as the message carries it.
    ps->fErase = erase && !Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    return hdc;
}

// Frees the DC from BeginPaint, then shows what was drawn. A second call with the same ps finds no
// DC and returns FALSE.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps || !FindDc(ps->hdc)) return FALSE;
    FreeDc(ps->hdc);
    PresentCanvas(hwnd);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    // A null window gives a screen DC. It holds colours and objects and can measure text, but
    // Resolve refuses it, so nothing is drawn through it.
    if (!hwnd) return NewDc(Dc::Kind::Screen, nullptr);
    if (!FindLocal(hwnd)) return nullptr;
    return NewDc(Dc::Kind::Window, hwnd);
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC hdc)
{
    Dc* dc = FindDc(hdc);
    if (!dc || dc->kind == Dc::Kind::Memory) return 0;
    // The window is read from the DC before FreeDc destroys it. That window is the one presented;
    // the hwnd argument plays no part.
    HWND target = dc->hwnd;
    FreeDc(hdc);
    if (target) PresentCanvas(target);
    (void)hwnd;
    return 1;
}

HDC CreateCompatibleDC(HDC) { return NewDc(Dc::Kind::Memory, nullptr); }

BOOL DeleteDC(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    FreeDc(hdc);
    return TRUE;
}

int GetDeviceCaps(HDC, int index)
{
    int w, h;
    switch (index) {
    case HORZRES: native::Current().ScreenSize(w, h); return w;
    case VERTRES: native::Current().ScreenSize(w, h); return h;
    // Agrees with CreateCompatibleBitmap, which makes 32-bit bitmaps for window and screen DCs.
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}

HGDIOBJ GetStockObject(int index) { return Stock(index); }

// Puts an object into the slot for its kind and returns the one it replaces, so the caller can
// restore it later. Null means failure, and the DC is then unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    Dc* dc = FindDc(hdc);
    GdiObject* o = FindGdi(object);
    if (!dc || !o) return nullptr;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case GdiKind::Brush: old = dc->brush; dc->brush = object; break;
    case GdiKind::Pen: old = dc->pen; dc->pen = object; break;
    case GdiKind::Font: old = dc->font; dc->font = object; break;
    case GdiKind::Bitmap: {
        if (dc->kind != Dc::Kind::Memory) return nullptr;
        auto* b = static_cast<Bitmap*>(o);
        // A bitmap held by another DC is refused. Selecting the one this DC already holds is
        // allowed: its count drops by one just below and rises again, ending where it was.
        if (b->selectedCount > 0 && dc->bitmap != object) return nullptr; // one DC at a time
        if (auto* prev = FindGdiOf<Bitmap>(dc->bitmap, GdiKind::Bitmap)) prev->selectedCount--;
        old = dc->bitmap;
        dc->bitmap = object;
        b->selectedCount++;
        break;
    }
    case GdiKind::Region: return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(SIMPLEREGION));
    default: return nullptr;
    }
    return old;
}

// Frees an object unless a DC still uses it. Bitmaps are checked by their selectedCount; brushes,
// pens and fonts have no count, so the DCs are searched for the handle. Stock objects report
// success but stay. System colour brushes are not in the table and give FALSE.
BOOL DeleteObject(HGDIOBJ object)
{
    auto& t = Table();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(object);
    if (it == t.objects.end()) return FALSE;
    if (it->second->stock) return TRUE;
    if (it->second->kind == GdiKind::Bitmap && static_cast<Bitmap*>(it->second.get())->selectedCount > 0) return FALSE;
    for (auto& [h, dc] : t.dcs) {
        if (dc->brush == object || dc->pen == object || dc->font == object) return FALSE;
    }
    t.objects.erase(it);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    GdiObject* o = FindGdi(object);
    if (!o) return 0;
    if (o->kind == GdiKind::Bitmap) {
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm{};
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        // Bitmaps other than DIB sections report rows padded to 2 bytes, the layout CreateBitmap
        // takes: 9 pixels at 1 bit give (9 + 15) / 16 * 2 = 2 bytes, 17 pixels give 4. A DIB
        // section reports its real stride, since its caller works on the pixels directly.
        bm.bmWidthBytes = b->dibSection ? b->Stride() : ((b->width * b->bpp + 15) / 16) * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(b->bpp);
        bm.bmBits = b->dibSection ? b->bits.data() : nullptr;
        // Without a buffer the call only tells the size needed. A DIB section whose buffer is too
        // small for a DIBSECTION falls through and gets the plain BITMAP part.
        if (!out) return b->dibSection ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
        if (b->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds{};
            ds.dsBm = bm;
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->width;
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
            ds.dsBmih.biCompression = b->compression;
            ds.dsBmih.biSizeImage = static_cast<DWORD>(b->bits.size());
            std::memcpy(ds.dsBitfields, b->masks, sizeof ds.dsBitfields);
            std::memcpy(out, &ds, sizeof ds);
            return sizeof ds;
        }
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    if (o->kind == GdiKind::Brush) {
        auto* b = static_cast<Brush*>(o);
        if (!out) return sizeof(LOGBRUSH);
        if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb{b->hollow ? BS_NULL : BS_SOLID, b->color, 0};
        std::memcpy(out, &lb, sizeof lb);
        return sizeof lb;
    }
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = new Brush;
    b->color = color & 0xFFFFFF;
    return AddGdi(b);
}

HBRUSH GetSysColorBrush(int index)
{
    // The range matches the handles 1..31 that BrushColor decodes; a larger index would make a
    // handle it does not recognise.
    if (index < 0 || index > 30) return nullptr;
    return reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(index + 1));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Dc* dc = FindDc(hdc);
    std::uint32_t rgb;
    if (!dc || !rect || !BrushColor(brush, rgb)) return 0;
    Target t;
    // A valid DC without a surface, such as a screen DC, counts as success; 0 is kept for a bad
    // DC, rectangle or brush.
    if (!Resolve(*dc, t)) return 1;
    FillSurface(t, *rect, rgb);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Dc* dc = FindDc(hdc);
    std::uint32_t rgb;
    if (!dc || !rect || !BrushColor(brush, rgb)) return 0;
    Target t;
    if (!Resolve(*dc, t)) return 1;
    const RECT& r = *rect;
    // Four strips one pixel thick, inside the rectangle because right and bottom are exclusive:
    // for columns 0 to 10 the right strip is column 9. The corners are filled twice, which does no
    // harm with a solid colour.
    FillSurface(t, RECT{r.left, r.top, r.right, r.top + 1}, rgb);
    FillSurface(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, rgb);
    FillSurface(t, RECT{r.left, r.top, r.left + 1, r.bottom}, rgb);
    FillSurface(t, RECT{r.right - 1, r.top, r.right, r.bottom}, rgb);
    return 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->text;
    // Colours are stored without their top byte, so a returned old colour cannot be mistaken for
    // CLR_INVALID. SetBkColor does the same.
    dc->text = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    return dc ? dc->text : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->bk;
    dc->bk = color & 0xFFFFFF;
    return old;
}

COLORREF GetBkColor(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    return dc ? dc->bk : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode)
{
    Dc* dc = FindDc(hdc);
    // 0 reports failure and is neither of the two modes, so a caller can tell it from an old mode.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

int GetBkMode(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    return dc ? dc->bkMode : 0;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    Dc* dc = FindDc(hdc);
    Target t;
    if (!dc || !Resolve(*dc, t) || !t.Inside(x + t.ox, y + t.oy)) return static_cast<COLORREF>(-1);
    t.Set(x + t.ox, y + t.oy, ToRgb(color));
    // Reads the pixel back, so the caller learns the colour really stored: on a monochrome bitmap
    // that is the nearer of its palette entries, not the colour asked for.
    return ToColorRef(t.Get(x + t.ox, y + t.oy));
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    Dc* dc = FindDc(hdc);
    Target t;
    if (!dc || !Resolve(*dc, t) || !t.Inside(x + t.ox, y + t.oy)) return CLR_INVALID;
    return ToColorRef(t.Get(x + t.ox, y + t.oy));
}

// Measures or draws text of one or more lines and returns its height, 10 pixels a line. Each line
// is placed by its own width, so centred lines of different lengths start at different columns.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    Dc* dc = FindDc(hdc);
    if (!dc || !rect) return 0;
    bool single = (format & DT_SINGLELINE) != 0;
    std::vector<std::string> lines = SplitLines(TextOf(text, count), single);
    int width = 0;
    for (const auto& l : lines) width = std::max(width, TextWidth(l));
    int height = static_cast<int>(lines.size()) * kFontLineHeight;
    // Measuring only: the rectangle keeps its left and top and is resized to fit the widest line.
    // This returns before Resolve, so it works for a DC that has no surface.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text only. In a rectangle 30 high, a 10-pixel line
    // starts (30 - 10) / 2 = 10 below the top.
    if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - height) / 2;
    else if (single && (format & DT_BOTTOM)) y = rect->bottom - height;
    Target t;
    if (!Resolve(*dc, t)) return height;
    for (const auto& l : lines) {
        int w = TextWidth(l);
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT) x = rect->right - w;
        // DT_NOCLIP lifts the limit of the caller's rectangle only; DrawLine still stays inside
        // the surface's own clip.
        DrawLine(t, *dc, x, y, l, (format & DT_NOCLIP) ? nullptr : rect);
        y += kFontLineHeight;
    }
    return height;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count)
{
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    Target t;
    // The text is one line here: break characters are not split off but looked up as glyphs like
    // other bytes.
    if (Resolve(*dc, t)) DrawLine(t, *dc, x, y, TextOf(text, count), nullptr);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size)
{
    if (!FindDc(hdc) || !size) return FALSE;
    std::string s = TextOf(text, count);
    size->cx = static_cast<LONG>(s.size()) * kFontAdvance;
    size->cy = kFontLineHeight;
    return TRUE;
}

int SetStretchBltMode(HDC hdc, int mode)
{
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

int GetStretchBltMode(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    return dc ? dc->stretchMode : 0;
}

// Core of the blits; BitBlt, PatBlt and StretchDIBits end up here. It walks the destination
// pixels, maps each back to a source pixel, converts between monochrome and colour, and applies
// the raster operation. Missing surfaces and empty sizes count as success; an unknown DC that the
// operation needs gives FALSE.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop)
{
    Dc* d = FindDc(dest);
    if (!d) return FALSE;
    // A source is looked up only if the operation reads one, so PatBlt can pass null. An operation
    // that needs a source then fails on the next line.
    Dc* s = UsesSource(rop) ? FindDc(src) : nullptr;
    if (UsesSource(rop) && !s) return FALSE;
    if (width == 0 || height == 0) return TRUE;
    Target dt, st;
    if (!Resolve(*d, dt)) return TRUE;
    if (s && !Resolve(*s, st)) return TRUE;
    std::uint32_t pattern = 0;
    // With a hollow brush this writes nothing and the pattern stays 0, which is black.
    BrushColor(d->brush, pattern);
    bool monoSource = s && st.bitmap && st.bitmap->bpp == 1;
    bool monoDest = dt.bitmap && dt.bitmap->bpp == 1;
    int aw = width < 0 ? -width : width, ah = height < 0 ? -height : height;
    // A negative size extends to the left or upwards from the start point: x 100 with width -20
    // covers columns 80 to 99.
    int bx = width < 0 ? x + width : x, by = height < 0 ? y + height : y;
    for (int j = 0; j < ah; ++j) {
        int py = by + j + dt.oy;
        if (py < dt.clip.top || py >= dt.clip.bottom) continue;
        for (int i = 0; i < aw; ++i) {
            int px = bx + i + dt.ox;
            if (px < dt.clip.left || px >= dt.clip.right) continue;
            std::uint32_t sv = 0;
            if (s) {
                // The picture is mirrored only when the signs of the two widths differ; two
                // negative widths cancel out. Rows follow the same rule with the heights.
                int fi = (width < 0) != (srcWidth < 0) ? aw - 1 - i : i;
                int fj = (height < 0) != (srcHeight < 0) ? ah - 1 - j : j;
                int sw = srcWidth < 0 ? -srcWidth : srcWidth, sh = srcHeight < 0 ? -srcHeight : srcHeight;
                int sx0 = srcWidth < 0 ? srcX + srcWidth : srcX, sy0 = srcHeight < 0 ? srcY + srcHeight : srcY;
                // Nearest-pixel scaling: 2 source columns over 4 destination columns read 0, 0, 1,
                // 1. The product is taken in 64 bits because two large sizes can exceed int. st.ox
                // turns the DC column into a surface column.
                int sx = sx0 + static_cast<int>(static_cast<long long>(fi) * sw / aw) + st.ox;
                int sy = sy0 + static_cast<int>(static_cast<long long>(fj) * sh / ah) + st.oy;
                // Where the source has no pixel, the destination keeps its own.
                if (!st.Inside(sx, sy)) continue;
                sv = st.Get(sx, sy);
                if (monoSource && !monoDest) {
                    // Monochrome to colour: black takes the text colour, white the background colour.
                    sv = (sv & 0xFFFFFF) ? ToRgb(d->bk) : ToRgb(d->text);
                } else if (monoDest && !monoSource) {
                    // Colour to monochrome: the source background colour becomes white.
                    sv = sv == ToRgb(s->bk) ? 0xFFFFFF : 0;
                }
            }
            std::uint32_t dv = dt.Get(px, py);
            // The mask removes the top byte that the inverting operations set.
            dt.Set(px, py, ApplyRop(rop, sv, dv, pattern) & 0xFFFFFF);
        }
    }
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    // Equal sizes on both sides make the mapping one to one, and equal signs mean nothing is
    // mirrored.
    return StretchBlt(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    return StretchBlt(hdc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    Dc* dc = FindDc(hdc);
    if (!dc || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // A memory DC passes on the depth of its selected bitmap. A fresh one still holds its 1 by 1
    // monochrome default, so a bitmap made from it is monochrome; use the window's DC to get 32
    // bits.
    int bpp = 32;
    if (dc->kind == Dc::Kind::Memory) {
        if (auto* b = FindGdiOf<Bitmap>(dc->bitmap, GdiKind::Bitmap)) bpp = b->bpp;
    }
    return AddGdi(NewBitmap(width, height, bpp));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits)
{
    if (planes != 1 || !ValidDepth(static_cast<int>(bpp)) || width < 0 || height < 0 || width > kMaxSide ||
        height > kMaxSide)
        return nullptr;
    Bitmap* b = NewBitmap(width, height, static_cast<int>(bpp));
    // A bitmap without pixels (width 0) has no rows to fill.
    if (bits && b->Stride() > 0) {
        // Rows of the caller's bits are padded to 2 bytes.
        std::size_t rowBytes = ((static_cast<std::size_t>(width) * bpp + 15) / 16) * 2;
        std::size_t copy = std::min<std::size_t>(rowBytes, static_cast<std::size_t>(b->Stride()));
        for (int y = 0; y < height; ++y) {
            std::memcpy(b->Row(y), static_cast<const std::uint8_t*>(bits) + y * rowBytes, copy);
        }
    }
    return AddGdi(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD)
{
    // Cleared first, so the caller finds null if the call fails below.
    if (bits) *bits = nullptr;
    auto b = std::make_unique<Bitmap>();
    if (usage != DIB_RGB_COLORS || !DescribeInfo(info, *b)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (b->bpp <= 8 && b->palette.empty()) b->palette = DefaultPalette(b->bpp);
    b->dibSection = true;
    b->bits.assign(static_cast<std::size_t>(b->Stride()) * b->height, 0);
    // The caller draws straight into this vector's memory. The vector must therefore not be
    // resized or replaced while the section exists. Handing the Bitmap to the table does not move
    // it, so the address stays good.
    if (bits) *bits = b->bits.data();
    return AddGdi(b.release());
}

// Has three uses: a bit count of 0 asks for the bitmap's format; a null bits pointer asks for the
// completed header and the number of lines; otherwise pixels are converted to the format in info
// and written out. The return value is a line count, with 0 for failure.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    auto* b = FindGdiOf<Bitmap>(bitmap, GdiKind::Bitmap);
    if (!b || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount == 0) {
        // Only the format is asked for.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bpp);
        h.biCompression = b->compression;
        h.biSizeImage = static_cast<DWORD>(b->Stride() * b->height);
        h.biClrUsed = 0;
        return b->height;
    }
    if (h.biWidth <= 0) h.biWidth = b->width;
    if (h.biHeight == 0) h.biHeight = b->height;
    Bitmap fmt;
    if (!DescribeInfo(info, fmt)) return 0;
    std::vector<RGBQUAD> palette;
    if (fmt.bpp <= 8) {
        // At the same depth the bitmap's own colours are reported, otherwise the default ones. The
        // list is filled up to the full size for the depth, so the caller's info needs room for
        // that many entries: 256 * 4 = 1024 bytes at 8 bits. WritePixel below picks indexes from
        // this same list.
        palette = fmt.bpp == b->bpp ? b->palette : DefaultPalette(fmt.bpp);
        palette.resize(std::size_t{1} << fmt.bpp);
        std::memcpy(info->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
        h.biClrUsed = 0;
    }
    h.biSizeImage = static_cast<DWORD>(fmt.Stride() * fmt.height);
    if (!bits) return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(fmt.height)));
    const DWORD* masks = fmt.compression == BI_BITFIELDS ? fmt.masks : nullptr;
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        // Scan line numbers count from the bottom of the picture.
        int scan = static_cast<int>(start + i);
        if (scan >= fmt.height || scan >= b->height) break;
        int y = fmt.height - 1 - scan;
        auto* row = static_cast<std::uint8_t*>(bits) + static_cast<std::size_t>(fmt.topDown ? y : scan) * fmt.Stride();
        for (int x = 0; x < fmt.width; ++x) {
            // Pixels that the format asks for beyond the bitmap's edge are written as black.
            std::uint32_t rgb = x < b->width && y < b->height ? b->Get(x, y) : 0;
            WritePixel(row, x, fmt.bpp, palette, masks, rgb);
        }
        ++done;
    }
    return done;
}

// Reads the caller's rows in their own format and stores them through Bitmap::Set, which converts
// to the bitmap's depth. Columns outside the bitmap are skipped; rows outside it are skipped too
// but still counted in the result.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto* b = FindGdiOf<Bitmap>(bitmap, GdiKind::Bitmap);
    Bitmap fmt;
    if (!b || !bits || usage != DIB_RGB_COLORS || !DescribeInfo(info, fmt)) return 0;
    const DWORD* masks = fmt.compression == BI_BITFIELDS ? fmt.masks : nullptr;
    int done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int scan = static_cast<int>(start + i);
        if (scan >= fmt.height) break;
        int y = fmt.height - 1 - scan;
        const auto* row = static_cast<const std::uint8_t*>(bits) + static_cast<std::size_t>(fmt.topDown ? y : scan) * fmt.Stride();
        if (y < b->height) {
            for (int x = 0; x < std::min(fmt.width, b->width); ++x) b->Set(x, y, ReadPixel(row, x, fmt.bpp, fmt.palette, masks));
        }
        ++done;
    }
    return done;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Bitmap fmt;
    if (!bits || !DescribeInfo(info, fmt)) return 0;
    // The picture goes through a temporary 32-bit bitmap so that StretchBlt can do the scaling and
    // mirroring. With a 1-bit temporary, StretchBlt would replace the DIB's own two colours by the
    // DC's text and background colours.
    HBITMAP tmp = AddGdi(NewBitmap(fmt.width, fmt.height, 32));
    SetDIBits(hdc, tmp, 0, static_cast<UINT>(fmt.height), bits, info, usage);
    HDC mem = CreateCompatibleDC(hdc);
    SelectObject(mem, tmp);
    // Source rectangles of a DIB count from its bottom row.
    int top = fmt.height - srcY - srcHeight;
    StretchBlt(hdc, x, y, width, height, mem, srcX, top, srcWidth, srcHeight, rop);
    // The DC goes first: DeleteObject refuses a bitmap that is still selected, and the temporary
    // would stay in the table.
    DeleteDC(mem);
    DeleteObject(tmp);
    return srcHeight;
}

HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags)
{
    if (type != IMAGE_BITMAP) return nullptr;
    auto* b = FindGdiOf<Bitmap>(reinterpret_cast<HGDIOBJ>(image), GdiKind::Bitmap);
    if (!b) return nullptr;
    Bitmap* copy = CopyBitmap(*b, width, height);
    if (flags & LR_CREATEDIBSECTION) copy->dibSection = true;
    HANDLE h = AddGdi(copy);
    // The original is given up only after the copy is made from it. DeleteObject keeps its rules,
    // so an original still selected in a DC stays.
    if (flags & LR_COPYDELETEORG) DeleteObject(reinterpret_cast<HGDIOBJ>(image));
    return h;
}

// Loads a bitmap by number from a file beside the program: id 101 is read from bitmap101.bmp in
// ProgramFolder(). Names given as text are not looked up and fail at once.
HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    std::string path = ProgramFolder() + "/bitmap" + std::to_string(id) + ".bmp";
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Brings whatever depth the file has to 32-bit pixels of the form 0xRRGGBB, the layout a
    // 32-bit Bitmap without masks uses, so whole rows can be copied.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    if (!rgb) return nullptr;
    Bitmap* b = NewBitmap(rgb->w, rgb->h, 32);
    SDL_LockSurface(rgb);
    for (int y = 0; b->width > 0 && y < b->height; ++y) {
        // Rows are copied one at a time because SDL's pitch may be wider than the pixels. The loop
        // uses the bitmap's own size, which NewBitmap may have clamped below that of the surface.
        std::memcpy(b->Row(y), static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch, static_cast<std::size_t>(b->width) * 4);
    }
    SDL_UnlockSurface(rgb);
    SDL_FreeSurface(rgb);
    return AddGdi(b);
}

HICON CreateIconIndirect(PICONINFO info)
{
    if (!info) return nullptr;
    auto* mask = FindGdiOf<Bitmap>(info->hbmMask, GdiKind::Bitmap);
    auto* color = FindGdiOf<Bitmap>(info->hbmColor, GdiKind::Bitmap);
    if (!mask) return nullptr;
    auto* icon = new Icon;
    icon->isIcon = info->fIcon != 0;
    icon->width = mask->width;
    // Without a colour bitmap the mask holds two pictures one above the other, so a 32 by 64 mask
    // makes a 32 by 32 icon.
    icon->height = color ? color->height : mask->height / 2;
    // The caller's hot spot counts for cursors only; an icon gets its centre.
    icon->hotX = info->fIcon ? icon->width / 2 : static_cast<int>(info->xHotspot);
    icon->hotY = info->fIcon ? icon->height / 2 : static_cast<int>(info->yHotspot);
    // The icon keeps its own copies, so the caller may delete the bitmaps it passed in.
    icon->mask = AddGdi(CopyBitmap(*mask, 0, 0));
    if (color) icon->color = AddGdi(CopyBitmap(*color, 0, 0));
    icon->argb.assign(static_cast<std::size_t>(icon->width) * icon->height, 0);
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            // A set mask pixel lets the background through and becomes a fully transparent 0; the
            // others become opaque.
            bool transparent = (mask->Get(x, y) & 0xFFFFFF) != 0;
            std::uint32_t rgb = color && x < color->width ? color->Get(x, y) : 0;
            icon->argb[static_cast<std::size_t>(y) * icon->width + x] = transparent ? 0 : (0xFF000000u | rgb);
        }
    }
    return AddIcon(icon);
}

// Returns new bitmaps on each call, and they belong to the caller, who has to delete them. An icon
// with a stored mask gives copies of its bitmaps, and hbmColor stays null if it has no colour
// bitmap. Otherwise both are built from the icon's pixels.
BOOL GetIconInfo(HICON handle, PICONINFO info)
{
    Icon* icon = FindIcon(handle);
    if (!icon || !info) return FALSE;
    *info = ICONINFO{};
    info->fIcon = icon->isIcon;
    info->xHotspot = static_cast<DWORD>(icon->hotX);
    info->yHotspot = static_cast<DWORD>(icon->hotY);
    auto* mask = FindGdiOf<Bitmap>(icon->mask, GdiKind::Bitmap);
    auto* color = FindGdiOf<Bitmap>(icon->color, GdiKind::Bitmap);
    if (mask) {
        info->hbmMask = AddGdi(CopyBitmap(*mask, 0, 0));
        if (color) info->hbmColor = AddGdi(CopyBitmap(*color, 0, 0));
        return TRUE;
    }
    // An icon without pixels still yields 1 by 1 bitmaps; the loops below run over the icon's real
    // size and leave those at zero.
    int w = std::max(icon->width, 1), h = std::max(icon->height, 1);
    Bitmap* m = NewBitmap(w, h, 1);
    Bitmap* c = NewBitmap(w, h, 32);
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            std::uint32_t p = icon->argb[static_cast<std::size_t>(y) * icon->width + x];
            // A mask has no partial transparency, so alpha is cut at 128: 127 becomes transparent
            // and 128 opaque. Transparent pixels are black in the colour bitmap.
            m->Set(x, y, (p >> 24) < 128 ? 0xFFFFFF : 0);
            c->Set(x, y, (p >> 24) < 128 ? 0 : p);
        }
    }
    info->hbmMask = AddGdi(m);
    info->hbmColor = AddGdi(c);
    return TRUE;
}

namespace winapi::detail {
// Counts of the work done: regionProbes grows by one for each rectangle PtInRegion tests,
// regionSweepSteps with the steps taken by Banded and its tree. They do not influence results.
std::uint64_t regionProbes = 0;
std::uint64_t regionSweepSteps = 0;
} // namespace winapi::detail

namespace {

// The banded form makes the count meaningful: a plain rectangle is kept as one entry, because
// bands that meet with the same spans have been joined.
int Complexity(const Region& r)
{
    return r.rects.empty() ? NULLREGION : r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A region is kept in bands: its rectangles sorted by top, then left; the rectangles of one
// band share top and bottom and neither touch nor overlap; bands do not overlap, and two
// bands that meet with the same spans are one.
struct Span {
    LONG left, right;
};

// Builds a region band after band, from the top down.
class BandWriter {
public:
    // spans: sorted and apart. A band that continues the last one with the same spans joins it.
    void Add(LONG top, LONG bottom, const std::vector<Span>& spans)
    {
        if (spans.empty() || top >= bottom) return;
        // Number of rectangles in the last band. Joining needs the same number of spans, the same
        // edges and no gap between the bands: spans 0-10 added for rows 0-5 and again for 5-9 give
        // one rectangle for rows 0-9, while 0-5 and 6-9 stay two.
        const std::size_t count = rects.size() - m_last;
        if (count == spans.size() && count && rects.back().bottom == top &&
            std::equal(spans.begin(), spans.end(), rects.begin() + static_cast<std::ptrdiff_t>(m_last),
                       [](const Span& s, const RECT& r) { return s.left == r.left && s.right == r.right; })) {
            for (std::size_t i = m_last; i < rects.size(); ++i) rects[i].bottom = bottom;
            return;
        }
        m_last = rects.size();
        for (const Span& s : spans) rects.push_back(RECT{s.left, top, s.right, bottom});
    }
    std::vector<RECT> rects;

private:
    // Index in rects where the last band starts.
    std::size_t m_last = 0;
};

// The rectangles of the band that starts at index i of a banded region: [i, end).
std::size_t BandEnd(const std::vector<RECT>& rects, std::size_t i)
{
    std::size_t end = i;
    while (end < rects.size() && rects[end].top == rects[i].top) ++end;
    return end;
}

// The spans where keep(in a, in b) holds; a and b are sorted spans of one band each.
template <class Keep>
void CombineSpans(const RECT* a, std::size_t na, const RECT* b, std::size_t nb, Keep keep, std::vector<Span>& out)
{
    // Edge k of a list is the left (k even) or the right (k odd) of its span k / 2.
    auto edge = [](const RECT* r, std::size_t k) { return k % 2 ? r[k / 2].right : r[k / 2].left; };
    // Walks the edges of both lists from left to right and flips inA or inB at each one. The edges
    // at one x are all consumed before keep is asked, so spans that touch leave no seam: 0-5 in a
    // and 5-10 in b give 0-10 for a union. keep must be false for (false, false), or the last span
    // would stay open and be lost.
    std::size_t i = 0, j = 0;
    bool inA = false, inB = false, inside = false;
    LONG start = 0;
    while (i < 2 * na || j < 2 * nb) {
        LONG x = i < 2 * na ? edge(a, i) : edge(b, j);
        if (j < 2 * nb) x = std::min(x, edge(b, j));
        for (; i < 2 * na && edge(a, i) == x; ++i) inA = !inA;
        for (; j < 2 * nb && edge(b, j) == x; ++j) inB = !inB;
        const bool now = keep(inA, inB);
        if (now && !inside) start = x;
        if (!now && inside && x > start) out.push_back(Span{start, x});
        inside = now;
    }
}

// The tops and bottoms of the rectangles of the lists, sorted, each once.
std::vector<LONG> Edges(std::initializer_list<const std::vector<RECT>*> lists)
{
    // Between two neighbouring values no rectangle starts or ends, so Combine can treat each such
    // strip as having fixed spans.
    std::vector<LONG> ys;
    for (const auto* list : lists) {
        for (const RECT& r : *list) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    return ys;
}

// Two banded regions combined band by band.
template <class Keep>
std::vector<RECT> Combine(const std::vector<RECT>& a, const std::vector<RECT>& b, Keep keep)
{
    const std::vector<LONG> ys = Edges({&a, &b});
    BandWriter out;
    std::vector<Span> spans;
    // Both indexes point at the start of a band and only move forward, so each list is walked once
    // from the top down.
    std::size_t ia = 0, ib = 0;
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        const LONG top = ys[k];
        while (ia < a.size() && a[ia].bottom <= top) ia = BandEnd(a, ia);
        while (ib < b.size() && b[ib].bottom <= top) ib = BandEnd(b, ib);
        // A band that begins further down adds no spans to this strip, so its count is 0. Strips
        // where keep holds nowhere give no spans, and BandWriter ignores them.
        const std::size_t na = ia < a.size() && a[ia].top <= top ? BandEnd(a, ia) - ia : 0;
        const std::size_t nb = ib < b.size() && b[ib].top <= top ? BandEnd(b, ib) - ib : 0;
        spans.clear();
        CombineSpans(a.data() + ia, na, b.data() + ib, nb, keep, spans);
        out.Add(top, ys[k + 1], spans);
    }
    return std::move(out.rects);
}

// The union of the x ranges of the rectangles crossing a sweep line, over the distinct x
// edges: a node counts the rectangles that cover its whole range and knows whether its range
// is wholly covered or wholly empty, so that a change of the union is seen where it is made
// and the union's spans are read in steps of their number times the depth.
class CoverTree {
public:
    // Nodes are numbered from 1 at the root, and node i has children 2i and 2i + 1. Four nodes per
    // edge is the usual bound that leaves room for the deepest index.
    explicit CoverTree(std::vector<LONG> xs) : m_xs(std::move(xs)), m_nodes(4 * std::max<std::size_t>(m_xs.size(), 1)) {}
    // The leaves of [left, right): the elementary ranges between neighbouring edges.
    std::size_t Leaf(LONG x) const
    {
        // x must be one of the edges given to the constructor, because the result is its index.
        // With edges 0, 5, 10, 15, the range 5 to 15 becomes leaves 1 up to but not including 3.
        return std::size_t(std::lower_bound(m_xs.begin(), m_xs.end(), x) - m_xs.begin());
    }
    // Adds (+1) or takes away (-1) a rectangle's range; true when the union changed.
    bool Change(std::size_t from, std::size_t to, int by) { return Update(1, 0, Leaves(), from, to, by, false); }
    // The union's spans, left to right and apart.
    void Spans(std::vector<Span>& out) const { Collect(1, 0, Leaves(), false, out); }

private:
    // count holds the ranges stored at this very node, not those of its ancestors or children.
    // full and empty describe what the node and its children know; cover from an ancestor reaches
    // Update and Collect as their above argument. A range must be taken away with the same ends it
    // was added with, or the unsigned count wraps.
    struct Node {
        std::uint32_t count = 0;
        bool full = false, empty = true;
    };
    std::size_t Leaves() const { return m_xs.empty() ? 0 : m_xs.size() - 1; }
    // Recomputes the two flags from the node's own count and its children, so the children must be
    // up to date first. A leaf has no children to ask.
    void Pull(std::size_t i, std::size_t lo, std::size_t hi)
    {
        Node& n = m_nodes[i];
        const bool leaf = hi - lo == 1;
        n.full = n.count > 0 || (!leaf && m_nodes[2 * i].full && m_nodes[2 * i + 1].full);
        n.empty = n.count == 0 && (leaf || (m_nodes[2 * i].empty && m_nodes[2 * i + 1].empty));
    }
    bool Update(std::size_t i, std::size_t lo, std::size_t hi, std::size_t from, std::size_t to, int by, bool above)
    {
        ++winapi::detail::regionSweepSteps;
        if (to <= lo || hi <= from) return false;
        Node& n = m_nodes[i];
        bool changed = false;
        if (from <= lo && hi <= to) {
            // Added: the union grows unless the range was covered already. Taken away: it
            // shrinks unless the range stays covered.
            if (by > 0) {
                changed = !above && !n.full;
                ++n.count;
            } else {
                --n.count;
            }
            Pull(i, lo, hi);
            if (by < 0) changed = !above && !n.full;
            return changed;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        // Cover at this node hides what happens below it, so changes in the children still update
        // their counts but are not reported.
        const bool covered = above || n.count > 0;
        changed = Update(2 * i, lo, mid, from, to, by, covered);
        // The call stands before "|| changed" on purpose. The other way round, a change on the
        // left would skip the update on the right and leave the counts wrong.
        changed = Update(2 * i + 1, mid, hi, from, to, by, covered) || changed;
        Pull(i, lo, hi);
        return changed;
    }
    void Collect(std::size_t i, std::size_t lo, std::size_t hi, bool above, std::vector<Span>& out) const
    {
        if (hi <= lo) return;
        ++winapi::detail::regionSweepSteps;
        const Node& n = m_nodes[i];
        // A covered range is emitted whole without going deeper, and an empty one is dropped
        // below; this keeps the cost near the number of spans times the depth.
        if (above || n.full) {
            // Touching spans are one.
            if (!out.empty() && out.back().right == m_xs[lo]) out.back().right = m_xs[hi];
            else out.push_back(Span{m_xs[lo], m_xs[hi]});
            return;
        }
        if (n.empty) return;
        const std::size_t mid = lo + (hi - lo) / 2;
        Collect(2 * i, lo, mid, false, out);
        Collect(2 * i + 1, mid, hi, false, out);
    }

    // Must stay declared before m_nodes: members are initialised in this order, and the
    // constructor sizes m_nodes from m_xs.
    std::vector<LONG> m_xs;
    std::vector<Node> m_nodes;
};

// Any rectangles (overlapping, in any order) as a banded region: one sweep from the top.
// At each distinct top or bottom the rectangles that begin there are added before those that
// end there are taken away, so a change is reported only where the union really changes;
// only then are its spans read. O(R log R) for R rectangles, and a depth's steps per span out.
// Rectangles given in bands already (the runs of a bitmap's rows, top down): the bands are
// only joined where they meet with the same spans, in one pass. False when they are not.
bool JoinGivenBands(const std::vector<RECT>& rects, BandWriter& out)
{
    for (std::size_t i = 1; i < rects.size(); ++i) {
        const RECT& a = rects[i - 1];
        const RECT& b = rects[i];
        // In one band the next rectangle must start strictly right of the last; touching ones are
        // refused, since a banded region would have them as one. The next line asks a new band to
        // begin at or below the end of the previous one. The check finishes before anything is
        // written to out.
        const bool sameBand = b.top == a.top && b.bottom == a.bottom && b.left > a.right;
        if (!sameBand && b.top < a.bottom) return false;
    }
    winapi::detail::regionSweepSteps += rects.size();
    std::vector<Span> spans;
    for (std::size_t i = 0; i < rects.size();) {
        spans.clear();
        std::size_t end = i;
        for (; end < rects.size() && rects[end].top == rects[i].top; ++end)
            spans.push_back(Span{rects[end].left, rects[end].right});
        out.Add(rects[i].top, rects[i].bottom, spans);
        i = end;
    }
    return true;
}

// Brings a list of rectangles into the banded form that the other region functions depend on.
// Input already in bands takes the short path. Otherwise a line sweeps down: (0,0)-(10,10) with
// (5,5)-(15,15) gives columns 0-10 for rows 0-5, 0-15 for rows 5-10 and 5-15 for rows 10-15.
std::vector<RECT> Banded(std::vector<RECT> rects)
{
    // Empty rectangles go first: they cover nothing, and one with swapped edges would upset the
    // order that the sweep and the band check expect.
    rects.erase(std::remove_if(rects.begin(), rects.end(), Empty), rects.end());
    if (rects.empty()) return {};
    {
        BandWriter given;
        if (JoinGivenBands(rects, given)) return std::move(given.rects);
    }
    std::vector<LONG> xs;
    xs.reserve(2 * rects.size());
    for (const RECT& r : rects) {
        xs.push_back(r.left);
        xs.push_back(r.right);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    CoverTree tree(std::move(xs));
    std::vector<std::size_t> byTop(rects.size()), byBottom(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) byTop[i] = byBottom[i] = i;
    std::sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) { return rects[a].top < rects[b].top; });
    std::sort(byBottom.begin(), byBottom.end(),
              [&](std::size_t a, std::size_t b) { return rects[a].bottom < rects[b].bottom; });
    winapi::detail::regionSweepSteps += rects.size();
    BandWriter out;
    std::vector<Span> spans;
    LONG bandTop = 0;
    std::size_t nextTop = 0, nextBottom = 0;
    // Running until the bottoms are used up is enough: each rectangle left is at least one row
    // high, so its top is met before its bottom.
    while (nextBottom < byBottom.size()) {
        LONG y = rects[byBottom[nextBottom]].bottom;
        if (nextTop < byTop.size()) y = std::min(y, rects[byTop[nextTop]].top);
        bool changed = false;
        // Tops come before bottoms at the same y, so a rectangle that takes over exactly where
        // another ends leaves the union unchanged and starts no new band.
        for (; nextTop < byTop.size() && rects[byTop[nextTop]].top == y; ++nextTop) {
            const RECT& r = rects[byTop[nextTop]];
            changed = tree.Change(tree.Leaf(r.left), tree.Leaf(r.right), +1) || changed;
        }
        for (; nextBottom < byBottom.size() && rects[byBottom[nextBottom]].bottom == y; ++nextBottom) {
            const RECT& r = rects[byBottom[nextBottom]];
            changed = tree.Change(tree.Leaf(r.left), tree.Leaf(r.right), -1) || changed;
        }
        // With the union unchanged the current band just goes on. Otherwise the band that ended at
        // y is written with the old spans, and the new ones are read for the next. At the first y
        // the spans are still empty and Add ignores them.
        if (!changed) continue;
        out.Add(bandTop, y, spans);
        spans.clear();
        tree.Spans(spans);
        bandTop = y;
    }
    return std::move(out.rects);
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* r = new Region;
    // The corners may come in either order. A rectangle without area gives a valid handle to an
    // empty region, useful as the destination of CombineRgn.
    RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!Empty(rc)) r->rects.push_back(rc);
    return AddGdi(r);
}

HRGN ExtCreateRegion(const XFORM*, DWORD size, const RGNDATA* data)
{
    if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The rectangles must lie inside the given size.
    if (data->rdh.dwSize > size || data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The count was checked against size by division, which cannot overflow as a multiplication
    // could. The rectangles may overlap or come in any order, so they are copied and go through
    // Banded before being stored.
    std::vector<RECT> given(data->rdh.nCount);
    if (!given.empty()) {
        std::memcpy(given.data(), reinterpret_cast<const std::uint8_t*>(data) + data->rdh.dwSize,
                    given.size() * sizeof(RECT));
    }
    auto* r = new Region;
    r->rects = Banded(std::move(given));
    return AddGdi(r);
}

// Combines a and b into dest, which must already exist as a region. b is not needed for RGN_COPY.
// On RGN_ERROR dest keeps its old contents.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    auto* d = FindGdiOf<Region>(dest, GdiKind::Region);
    auto* ra = FindGdiOf<Region>(a, GdiKind::Region);
    auto* rb = FindGdiOf<Region>(b, GdiKind::Region);
    if (!d || !ra || (mode != RGN_COPY && !rb)) return RGN_ERROR;
    std::vector<RECT> out;
    switch (mode) {
    case RGN_COPY: out = ra->rects; break;
    case RGN_OR: out = Combine(ra->rects, rb->rects, [](bool x, bool y) { return x || y; }); break;
    case RGN_AND: out = Combine(ra->rects, rb->rects, [](bool x, bool y) { return x && y; }); break;
    case RGN_DIFF: out = Combine(ra->rects, rb->rects, [](bool x, bool y) { return x && !y; }); break;
    case RGN_XOR: out = Combine(ra->rects, rb->rects, [](bool x, bool y) { return x != y; }); break;
    default: return RGN_ERROR;
    }
    // The result is built apart and swapped in at the end, so dest may be the same region as a or
    // b.
    d->rects.swap(out);
    return Complexity(*d);
}

int GetRgnBox(HRGN region, LPRECT rect)
{
    auto* r = FindGdiOf<Region>(region, GdiKind::Region);
    if (!r || !rect) return RGN_ERROR;
    *rect = RECT{};
    for (std::size_t i = 0; i < r->rects.size(); ++i) {
        const RECT& x = r->rects[i];
        // The first rectangle seeds the box; starting from the zeroed one would pull the point 0,
        // 0 into it. An empty region leaves the box all zero and returns NULLREGION.
        if (i == 0) *rect = x;
        rect->left = std::min(rect->left, x.left);
        rect->top = std::min(rect->top, x.top);
        rect->right = std::max(rect->right, x.right);
        rect->bottom = std::max(rect->bottom, x.bottom);
    }
    return Complexity(*r);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto* r = FindGdiOf<Region>(region, GdiKind::Region);
    if (!r) return FALSE;
    // Bands are sorted and apart, so their bottoms rise too: the band of y is the first
    // rectangle ending below y, and within it the last rectangle starting at or before x.
    const auto& rects = r->rects;
    auto band = std::partition_point(rects.begin(), rects.end(), [y](const RECT& rc) {
        ++winapi::detail::regionProbes;
        return rc.bottom <= y;
    });
    // The band found ends below y but may also start below it; then y lies in a gap between bands.
    if (band == rects.end() || band->top > y) return FALSE;
    const LONG top = band->top;
    // The test holds for a first run of rectangles and fails for the rest, as this search
    // requires: lefts rise within the band, and later bands have another top. With spans 0-5 and
    // 8-12, x 6 finds 0-5 and fails against its right edge.
    auto after = std::partition_point(band, rects.end(), [top, x](const RECT& rc) {
        ++winapi::detail::regionProbes;
        return rc.top == top && rc.left <= x;
    });
    if (after == band) return FALSE;
    const RECT& rc = *(after - 1);
    return x < rc.right ? TRUE : FALSE;
}

DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data)
{
    auto* r = FindGdiOf<Region>(region, GdiKind::Region);
    if (!r) return 0;
    // A caller first passes no buffer to learn the size, then calls again with one. Three
    // rectangles need 32 + 3 * 16 = 80 bytes. A buffer that is too small gives 0 and is not
    // written to.
    DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + r->rects.size() * sizeof(RECT));
    if (!data) return need;
    if (size < need) return 0;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(r->rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(r->rects.size() * sizeof(RECT));
    GetRgnBox(region, &data->rdh.rcBound);
    // An empty region has no rectangles to copy (and its vector no data pointer).
    if (!r->rects.empty()) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(data) + sizeof(RGNDATAHEADER), r->rects.data(),
                    r->rects.size() * sizeof(RECT));
    }
    return need;
}

namespace {
// The region each window currently owns. Like the object table, the map is not destroyed at exit.
std::map<HWND, HRGN>& WindowRegions()
{
    static auto* m = new std::map<HWND, HRGN>;
    return *m;
}
} // namespace

namespace winapi::detail {
// Deletes the region a window owns and drops the entry, so the handle is not left behind. A window
// without a region is left alone.
void ForgetWindowRegion(HWND hwnd)
{
    auto& m = WindowRegions();
    auto it = m.find(hwnd);
    if (it == m.end()) return;
    DeleteObject(it->second);
    m.erase(it);
}
} // namespace winapi::detail

int SetWindowRgn(HWND hwnd, HRGN region, BOOL)
{
    // For a window that is not found the region is not taken over, so it still belongs to the
    // caller.
    if (!FindLocal(hwnd)) return 0;
    // The old region is deleted before the new one is stored; a null region therefore just removes
    // it.
    ForgetWindowRegion(hwnd);
    if (region) WindowRegions()[hwnd] = region; // the window owns the region now
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    auto& m = WindowRegions();
    auto it = m.find(hwnd);
    if (it == m.end() || !FindLocal(hwnd)) return RGN_ERROR;
    // The caller's region receives a copy, so the handle owned by the window is not given out and
    // cannot be deleted by mistake. The result is the complexity of that copy.
    return CombineRgn(region, it->second, nullptr, RGN_COPY);
}
