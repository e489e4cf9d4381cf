// The per-depth routine table of the drawing context.
#include "Common/Grafik/ColorMath.h"
#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/ContextRaster.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/PixelAccess.h"

#include <cstdint>
#include <cstring>

namespace Kelb::Graphic {

namespace {

using CD = ContextDescriptor;

// ---- single pixels

template <u32 D>
void PutPixelD(CD* c, i32 x, i32 y, u32 v)
{
    Pixels::Write(c->Row(y), x, D, v);
}

// Looks the stored index up in the context's palette and packs the entry with red in bits 16-23,
// green in 8-15 and blue in 0-7.
template <u32 D>
u32 GetIndexed(const CD* c, i32 x, i32 y)
{
    const u32 i = Pixels::Read(c->Row(y), x, D);
    const Palette& p = c->GetPalette();
    return u32(p.Red(i)) << 16 | u32(p.Green(i)) << 8 | p.Blue(i);
}

u32 Get555(const CD* c, i32 x, i32 y)
{
    return Color555To888(Pixels::Read(c->Row(y), x, 15));
}

u32 Get565(const CD* c, i32 x, i32 y)
{
    return Color565To888(Pixels::Read(c->Row(y), x, 16));
}

template <u32 D>
u32 GetRaw(const CD* c, i32 x, i32 y)
{
    return Pixels::Read(c->Row(y), x, D);
}

template <size_t N>
void CopyBytes(u8* dst, const u8* src)
{
    std::memmove(dst, src, N);
}

template <size_t N>
void MaskCopyBytes(u8* dst, const u8* src, const u8* mask)
{
    if (*mask)
        std::memmove(dst, src, N);
}

// Weighted mean, rounded down: dst 100, src 200 and a 128 give 38300 / 255 = 150. The weight must
// lie in 0-255, because 255 - a is unsigned and would wrap.
u32 Mix255(u32 dst, u32 src, u32 a)
{
    return (dst * (255 - a) + src * a) / 255;
}

// Channel layout of a 16-bit pixel: red shift and bits, green bits (blue is bits 0-4).
struct Layout16 {
    u32 redShift, greenBits;
};
constexpr Layout16 k555{10, 5};
constexpr Layout16 k565{11, 6};

// Mixes each channel at its own width, without widening to 8 bits first. In the 555 layout bit 15
// belongs to no channel and comes out as 0.
template <const Layout16& L>
u32 Blend16(u32 d, u32 s, u32 a)
{
    const u32 gm = (1u << L.greenBits) - 1;
    const u32 r = Mix255((d >> L.redShift) & 0x1F, (s >> L.redShift) & 0x1F, a);
    const u32 g = Mix255((d >> 5) & gm, (s >> 5) & gm, a);
    const u32 b = Mix255(d & 0x1F, s & 0x1F, a);
    return r << L.redShift | g << 5 | b;
}

template <const Layout16& L>
void BlendPixel16(u8* dst, const u8* src, u32 a)
{
    Pixels::Store16(dst, Blend16<L>(Pixels::Load16(dst), Pixels::Load16(src), a));
}

// Three colour bytes; a fourth byte of the target stays.
void BlendPixelBytes(u8* dst, const u8* src, u32 a)
{
    for (int k = 0; k < 3; ++k)
        dst[k] = static_cast<u8>(Mix255(dst[k], src[k], a));
}

// ---- spans

void HLine8(CD* c, i32 x1, i32 x2, i32 y, u32 colour)
{
    // Both ends are included, hence the + 1. The ends must arrive ordered and clipped, as
    // SpanClipped passes them, since nothing is checked here.
    std::memset(c->Row(y) + x1, static_cast<u8>(c->ColorToNative(colour)), size_t(i64(x2) - x1 + 1));
}

template <u32 D>
void HLineWide(CD* c, i32 x1, i32 x2, i32 y, u32 colour)
{
    const u32 v = c->ColorToNative(colour);
    u8* row = c->Row(y);
    // The 64-bit counter lets the loop end even when x2 is the largest i32.
    for (i64 x = x1; x <= x2; ++x)
        Pixels::Write(row, x, D, v);
}

// Sub-byte depths: the colour's palette index, partial bytes pixel by pixel and whole bytes at once.
template <u32 D>
void HLineSub(CD* c, i32 x1, i32 x2, i32 y, u32 colour)
{
    // Pixels per byte. With D 2 there are four, so a span from 3 to 9 writes pixel 3 alone, pixels
    // 4-7 as one byte, then 8 and 9 singly.
    constexpr i32 per = 8 / D;
    const u32 index = c->ColorToNative(colour) & ((1u << D) - 1);
    u8* row = c->Row(y);
    i32 x = x1;
    for (; x <= x2 && x % per; ++x)
        Pixels::Write(row, x, D, index);
    // The multiplier repeats the index in every pixel of the byte: index 2 at two bits gives 2 *
    // 0x55 = 0xAA.
    const u8 fill = static_cast<u8>(index * (D == 1 ? 0xFF : D == 2 ? 0x55 : 0x11));
    for (; x + per - 1 <= x2; x += per)
        row[x / per] = fill;
    for (; x <= x2; ++x)
        Pixels::Write(row, x, D, index);
}

// ---- rows

// Bit position of pixel x of row y, for telling which way an overlapping copy must walk.
u64 BitAddress(const CD* c, i32 x, i32 y)
{
    // Counting in bits tells apart pixels that share a byte: at depth 4, pixel 3 lies 12 bits
    // after the start of its row.
    return u64(reinterpret_cast<std::uintptr_t>(c->Row(y))) * 8 + u64(x) * c->Depth();
}

// Pixel by pixel, walking backwards when the target lies after the source in shared memory.
template <u32 D, bool Keyed>
void CopyPixelsWalk(const CD* src, i32 sx, i32 sy, i32 n, i32 dx, i32 dy, u32 key, CD* t)
{
    const u8* sr = src->Row(sy);
    u8* dr = t->Row(dy);
    // Moving four pixels from column 0 to column 1 forwards would overwrite pixel 1 before it was
    // read and smear pixel 0 along the row. Walking from the end reads each source pixel first.
    const bool back = BitAddress(t, dx, dy) > BitAddress(src, sx, sy) && src->SharesPixels(*t);
    for (i32 i = 0; i < n; ++i) {
        const i32 k = back ? n - 1 - i : i;
        const u32 v = Pixels::Read(sr, sx + k, D);
        // The key is compared with the stored value, so it must already be in the context's native
        // form and not an RGB colour.
        if (!Keyed || v != key)
            Pixels::Write(dr, dx + k, D, v);
    }
}

template <u32 D>
void CopyRowSub(const CD* src, i32 sx, i32 sy, i32 n, i32 dx, i32 dy, CD* t)
{
    CopyPixelsWalk<D, false>(src, sx, sy, n, dx, dy, 0, t);
}

void CopyRow4(const CD* src, i32 sx, i32 sy, i32 n, i32 dx, i32 dy, CD* t)
{
    if (n <= 0)
        return;
    // Whole bytes can be copied only if source and target pixels sit in the same half of their
    // bytes. Shared memory also takes the walk, because memcpy must not be given overlapping
    // ranges.
    if ((sx & 1) != (dx & 1) || src->SharesPixels(*t)) {
        CopyPixelsWalk<4, false>(src, sx, sy, n, dx, dy, 0, t);
        return;
    }
    const u8* sr = src->Row(sy);
    u8* dr = t->Row(dy);
    // An odd start is copied singly so that both sides continue on a byte boundary. For sx 1, dx 3
    // and n 6, pixel 1 goes to 3, two bytes carry pixels 2-5 to 4-7, and the odd last pixel 6 goes
    // to 8.
    if (sx & 1) {
        Pixels::Write(dr, dx, 4, Pixels::Read(sr, sx, 4));
        ++sx;
        ++dx;
        --n;
    }
    std::memcpy(dr + dx / 2, sr + sx / 2, size_t(n / 2));
    if (n & 1)
        Pixels::Write(dr, dx + n - 1, 4, Pixels::Read(sr, sx + n - 1, 4));
}

template <size_t N>
void CopyRowBytes(const CD* src, i32 sx, i32 sy, i32 n, i32 dx, i32 dy, CD* t)
{
    // A negative count would turn into a huge size_t in the memmove below.
    if (n <= 0)
        return;
    std::memmove(t->PixelPtr(dx, dy), src->PixelPtr(sx, sy), size_t(n) * N);
}

template <u32 D>
void KeyedCopyRowT(const CD* src, i32 sx, i32 sy, i32 n, i32 dx, i32 dy, u32 key, CD* t)
{
    CopyPixelsWalk<D, true>(src, sx, sy, n, dx, dy, key, t);
}

// ---- area blends

void BlendAreaGeneric(CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, CD* t)
{
    // Without a target the context blends onto itself.
    if (!t)
        t = src;
    if (!src->Drawable() || !t->Drawable() || alpha == 0 || !src->MatchFormat(*t))
        return;
    // At full weight nothing of the target would remain, so the area is copied without going
    // through colours.
    if (alpha >= 255) {
        src->CopyArea(sx, sy, w, h, dx, dy, t);
        return;
    }
    CD::tArea a{sx, sy, w, h, dx, dy};
    if (!CD::ClipArea(*src, *t, a))
        return;
    for (i32 j = 0; j < a.height; ++j)
        for (i32 i = 0; i < a.width; ++i) {
            const i32 tx = a.dstX + i, ty = a.dstY + j;
            // Mixing is done on colours from GetPixel, not on stored values, because neighbouring
            // palette indices need not be similar colours. PutPixel gets the mixed colour.
            t->PutPixel(tx, ty, MixColors(src->GetPixel(a.srcX + i, a.srcY + j), t->GetPixel(tx, ty), alpha));
        }
}

void BlendAreaPerPixel(CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, CD* t)
{
    if (!t)
        t = src;
    if (!src->Drawable() || !t->Drawable() || !src->MatchFormat(*t))
        return;
    // One routine from the source's table serves both contexts, which is why their formats had to
    // match above.
    const BlendPixelFn blend = src->Primitives().blendPixel;
    if (!blend)
        return;
    CD::tArea a{sx, sy, w, h, dx, dy};
    if (!CD::ClipArea(*src, *t, a))
        return;
    for (i32 j = 0; j < a.height; ++j)
        for (i32 i = 0; i < a.width; ++i)
            blend(t->PixelPtr(a.dstX + i, a.dstY + j), src->PixelPtr(a.srcX + i, a.srcY + j), alpha);
}

// Visits pixels whose mask byte is not zero, passing pointers and coordinates to the callback. The
// mask is read at the source position, one byte per pixel, and scales alpha: 128 with mask 128
// gives 64. Nothing is clipped here, so the rectangle must already fit all three contexts.
template <class PerPixel>
void ForMasked(const CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, const CD* mask, CD* t,
               PerPixel&& per)
{
    for (i32 j = 0; j < h; ++j)
        for (i32 i = 0; i < w; ++i) {
            const u32 m = *mask->PixelPtr(sx + i, sy + j);
            if (m)
                per(src->PixelPtr(sx + i, sy + j), t->PixelPtr(dx + i, dy + j), alpha * m / 255, sx + i, sy + j,
                    dx + i, dy + j);
        }
}

template <size_t N>
void MaskBlendBytes(const CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, const CD* mask, CD* t)
{
    ForMasked(src, sx, sy, w, h, dx, dy, alpha, mask, t, [](const u8* s, u8* d, u32 a, i32, i32, i32, i32) {
        // N counts the bytes to mix, not the size of a pixel: the 32-bit table uses 3, which
        // leaves the target's fourth byte as it was.
        for (size_t k = 0; k < N; ++k)
            d[k] = static_cast<u8>((s[k] * a + d[k] * (255 - a)) / 255);
    });
}

u32 Expand16(u32 v, const Layout16& L)
{
    // The green width alone tells the two layouts apart: 5 bits for 555, 6 for 565.
    return L.greenBits == 5 ? Color555To888(v) : Color565To888(v);
}

u32 Narrow16(u32 c, const Layout16& L)
{
    return L.greenBits == 5 ? To555(c) : To565(c);
}

template <const Layout16& L>
void MaskBlend16(const CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, const CD* mask, CD* t)
{
    ForMasked(src, sx, sy, w, h, dx, dy, alpha, mask, t, [](const u8* s, u8* d, u32 a, i32, i32, i32, i32) {
        // Both pixels are widened to 8 bits per channel before mixing and narrowed once at the
        // end, unlike Blend16, which mixes the narrow channels directly.
        const u32 sc = Expand16(Pixels::Load16(s), L), dc = Expand16(Pixels::Load16(d), L);
        u32 out = 0;
        for (int k = 0; k < 3; ++k) {
            const u32 sk = (sc >> (8 * k)) & 0xFF, dk = (dc >> (8 * k)) & 0xFF;
            out |= ((sk * a + dk * (255 - a)) / 255) << (8 * k);
        }
        Pixels::Store16(d, Narrow16(out, L));
    });
}

// Works from coordinates instead of the pointers ForMasked supplies, because two 4-bit pixels
// share a byte and a pointer cannot say which is meant.
void MaskBlend4(const CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, const CD* mask, CD* t)
{
    ForMasked(src, sx, sy, w, h, dx, dy, alpha, mask, t,
              [&](const u8*, u8*, u32 a, i32 px, i32 py, i32 qx, i32 qy) {
                  // At full weight the stored index is moved as it is, so no colour has to be
                  // matched to the palette again.
                  if (a >= 255) {
                      t->PutDirectPixel(qx, qy, src->GetDirectPixel(px, py));
                      return;
                  }
                  const u32 sc = src->GetPixel(px, py), dc = t->GetPixel(qx, qy);
                  u32 out = 0;
                  for (int k = 0; k < 3; ++k) {
                      const u32 sk = (sc >> (8 * k)) & 0xFF, dk = (dc >> (8 * k)) & 0xFF;
                      out |= ((sk * a + dk * (255 - a)) / 255) << (8 * k);
                  }
                  t->PutPixel(qx, qy, out);
              });
}

template <size_t N>
void KeyedBlendT(const CD* src, i32 sx, i32 sy, i32 w, i32 h, i32 dx, i32 dy, u32 alpha, u32 key, CD* t)
{
    // The key arrives as a colour and is converted once, so the loop can compare stored values. N
    // must be the byte size of a pixel at the source's depth.
    const u32 native = src->ColorToNative(key);
    const u32 depth = src->Depth();
    const BlendPixelFn blend = src->Primitives().blendPixel;
    for (i32 j = 0; j < h; ++j) {
        const u8* sr = src->Row(sy + j);
        for (i32 i = 0; i < w; ++i) {
            if (Pixels::Read(sr, sx + i, depth) == native)
                continue;
            u8* d = t->PixelPtr(dx + i, dy + j);
            const u8* s = src->PixelPtr(sx + i, sy + j);
            if (alpha >= 255)
                std::memmove(d, s, N);
            else
                blend(d, s, alpha);
        }
    }
}

// Weighted mix of 32 levels on the three colour bytes.
void Mix32Bytes(u8* d, const u8* s, u32 w)
{
    // The weight runs from 0 to 32, and the shift by 5 divides by 32: s 200, d 100 and w 16 give
    // 4800 >> 5 = 150, while w 32 gives exactly s.
    for (int k = 0; k < 3; ++k)
        d[k] = static_cast<u8>((w * s[k] + (32 - w) * d[k]) >> 5);
}

void Mix32_555(u8* d, const u8* s, u32 w)
{
    Pixels::Store16(d, Blend555(Pixels::Load16(d), Pixels::Load16(s), w));
}

template <void (*Mix)(u8*, const u8*, u32)>
void ScaledMaskBlendT(const CD* src, i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, u32 alpha,
                      const CD* mask, CD* t)
{
    // The mask is read at the source's coordinates, so it must have the source's size and one byte
    // per pixel.
    if (!mask || mask->Depth() != 8 || mask->Width() != src->Width() || mask->Height() != src->Height() ||
        !mask->Data())
        return;
    Raster::ForScaled(*src, srcW, srcH, dstX, dstY, dstW, dstH, *t, [&](i32 u, i32 v, i32 x, i32 y) {
        // The weight is capped at 32 because the mixers compute 32 - w unsigned. Alpha 32 with
        // mask 128 gives 32 * 128 / 255 = 16, an even mix.
        const u32 w = std::min<u32>(32, alpha * *mask->PixelPtr(u, v) / 255);
        if (w)
            Mix(t->PixelPtr(x, y), src->PixelPtr(u, v), w);
    });
}

void BlendRect16(CD* c, i32 x, i32 y, i32 w, i32 h, u32 colour, u32 alpha)
{
    // The colour is stored once as a native pixel, so the ordinary pixel blend can use it as the
    // source at every position. The rectangle must come in clipped.
    u8 native[2];
    Pixels::Store16(native, c->ColorToNative(colour));
    const BlendPixelFn blend = c->Primitives().blendPixel;
    if (!blend)
        return;
    for (i32 j = 0; j < h; ++j)
        for (i32 i = 0; i < w; ++i)
            blend(c->PixelPtr(x + i, y + j), native, alpha);
}

} // namespace

// Rebuilds the routine table and row size from m_depth and m_width, so it has to run again
// whenever either changes.
void ContextDescriptor::SetupDepth()
{
    m_fn = tPrimitives{};
    // Set before the depth is checked, so blendArea is filled even for an unknown depth.
    m_fn.blendArea = BlendAreaGeneric;
    const i64 line = Pixels::LineBytes(m_depth, m_width);
    if (line < 0) {
        // A context with depth 0 and no pixels is merely empty and is not logged.
        if (m_depth != 0 || m_pixels)
            Log("ContextDescriptor: unknown depth %d", m_depth);
        return;
    }
    // Assumes rows without extra space between them; a view onto a wider image must set m_pitch
    // again afterwards.
    m_pitch = m_lineSize = static_cast<i32>(line);
    tPrimitives& f = m_fn;
    switch (m_depth) {
    case 1:
        // The entries are positional and must follow the field order of tPrimitives. A null entry
        // means the depth lacks that operation, so callers have to test for it, as SpanClipped and
        // BlendRect do.
        f = {PutPixelD<1>, HLineSub<1>, GetIndexed<1>, nullptr, nullptr, nullptr, BlendAreaGeneric, nullptr,
             nullptr, nullptr, nullptr, CopyRowSub<1>, nullptr};
        break;
    case 2:
        f = {PutPixelD<2>, HLineSub<2>, GetIndexed<2>, nullptr, nullptr, nullptr, BlendAreaGeneric, nullptr,
             nullptr, nullptr, nullptr, CopyRowSub<2>, nullptr};
        break;
    case 4:
        f = {PutPixelD<4>, HLineSub<4>, GetIndexed<4>, nullptr, nullptr, nullptr, BlendAreaGeneric, MaskBlend4,
             nullptr, nullptr, nullptr, CopyRow4, KeyedCopyRowT<4>};
        break;
    case 8:
        f = {PutPixelD<8>, HLine8, GetIndexed<8>, CopyBytes<1>, nullptr, MaskCopyBytes<1>, BlendAreaGeneric,
             MaskBlendBytes<1>, nullptr, nullptr, nullptr, CopyRowBytes<1>, KeyedCopyRowT<8>};
        break;
    case 15:
        // A 15-bit pixel fills two bytes like a 16-bit one, so spans and keyed rows share the
        // 16-bit versions; only routines that take channels apart need the 555 layout.
        f = {PutPixelD<15>, HLineWide<16>, Get555, CopyBytes<2>, BlendPixel16<k555>, MaskCopyBytes<2>,
             BlendAreaPerPixel, MaskBlend16<k555>, ScaledMaskBlendT<Mix32_555>, KeyedBlendT<2>, BlendRect16,
             CopyRowBytes<2>, KeyedCopyRowT<16>};
        break;
    case 16:
        f = {PutPixelD<16>, HLineWide<16>, Get565, CopyBytes<2>, BlendPixel16<k565>, MaskCopyBytes<2>,
             BlendAreaPerPixel, MaskBlend16<k565>, nullptr, KeyedBlendT<2>, BlendRect16, CopyRowBytes<2>,
             KeyedCopyRowT<16>};
        break;
    case 24:
        f = {PutPixelD<24>, HLineWide<24>, GetRaw<24>, CopyBytes<3>, BlendPixelBytes, MaskCopyBytes<3>,
             BlendAreaPerPixel, MaskBlendBytes<3>, ScaledMaskBlendT<Mix32Bytes>, KeyedBlendT<3>, nullptr,
             CopyRowBytes<3>, KeyedCopyRowT<24>};
        break;
    case 32:
        // Copies move all four bytes, while the blends touch only the three colour bytes.
        f = {PutPixelD<32>, HLineWide<32>, GetRaw<32>, CopyBytes<4>, BlendPixelBytes, MaskCopyBytes<4>,
             BlendAreaPerPixel, MaskBlendBytes<3>, ScaledMaskBlendT<Mix32Bytes>, KeyedBlendT<4>, nullptr,
             CopyRowBytes<4>, KeyedCopyRowT<32>};
        break;
    default: break;
    }
}

} // namespace Kelb::Graphic
