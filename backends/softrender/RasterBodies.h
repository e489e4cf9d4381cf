// The portable row kernels' bodies, built into the table of every kernel set (each set's file
// builds them with its own instruction set) and a few of its hand-written rows. They are
// branch-free so that they vectorise.
//
// Everything here has internal linkage, and the files of an instruction set call no inline
// function or template of the library's or another header's: a copy of one built with that
// set could otherwise stand in for the portable one at link time.
#pragma once
#include <cmath>
#include <cstring>

#include "backends/softrender/RasterRows.h"

namespace SoftRender {
namespace {

// std::min, std::max and std::clamp, the same results.
template <class T>
inline T Min(T a, T b)
{
    return b < a ? b : a;
}
template <class T>
inline T Max(T a, T b)
{
    return a < b ? b : a;
}
template <class T>
inline T Clamp(T v, T lo, T hi)
{
    return v < lo ? lo : hi < v ? hi : v;
}

inline u64 BitsOf(double x)
{
    u64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double DoubleOf(u64 bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Contiguous spans (texels read in order).

inline u32 Div255x2(u32 v, u32 mask, u32 bias)
{
    v += bias;
    return ((v + ((v >> 8) & mask)) >> 8) & mask;
}

inline u32 Div255(u32 x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Blend (mode 2 to 4) of one colour over n pixels, 0 < alpha < 255.
inline void BlendSpanBody(u32* __restrict d, i32 n, u32 src)
{
    const u32 a = src >> 24, na = 255 - a;
    const u32 srb = (src & 0xFF00FF) * a + 0x800080, sg = (src & 0x00FF00) * a + 0x008000;
    for (i32 i = 0; i < n; ++i) {
        const u32 old = d[i];
        u32 rb = srb + (old & 0xFF00FF) * na;
        u32 g = sg + (old & 0x00FF00) * na;
        rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
        g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
        d[i] = 0xFF000000u | rb | g;
    }
}

// A block of rows: row r reads n texels from tex + rowOffsets[r] + col0.
inline void BlockOpaqueBody(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets, i32 col0,
                            i32 n, i32 rows)
{
    for (i32 r = 0; r < rows; ++r) {
        u32* __restrict dd = d + size_t(r) * size_t(pitch);
        const u32* __restrict s = tex + rowOffsets[r] + col0;
        for (i32 i = 0; i < n; ++i) dd[i] = s[i] | 0xFF000000u;
    }
}

// Texel alpha times colour alpha (keepAlpha all ones: texel alpha alone), texels scaled by
// the grey level k. Rows go in blocks of kBlock pixels, the last one masked: letters and
// sprites are narrow.
inline void BlockAlphaBody(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets, i32 col0,
                           i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha)
{
    for (i32 r = 0; r < rows; ++r) {
        u32* __restrict dd = d + size_t(r) * size_t(pitch);
        const u32* __restrict s = tex + rowOffsets[r] + col0;
        for (i32 b = 0; b < n; b += kBlock, dd += kBlock, s += kBlock) {
            const i32 count = Min(kBlock, n - b);
            // A block of clear texels (most of a letter's cell) leaves the pixels as they are.
            u32 alphas = 0;
            for (i32 i = 0; i < kBlock; ++i) alphas |= (i < count ? s[i] : 0u) >> 24;
            if (!alphas) continue;
            for (i32 i = 0; i < kBlock; ++i) {
                const u32 t = i < count ? s[i] : 0u;
                const u32 old = i < count ? dd[i] : 0u;
                const u32 ta = t >> 24;
                const u32 a = (ta & keepAlpha) | (Div255x2(ta * ca, 0xFFu, 0x80u) & ~keepAlpha);
                const u32 rb = Div255x2((t & 0xFF00FF) * k, 0xFF00FF, 0x800080);
                const u32 g = Div255x2((t & 0x00FF00) * k, 0x00FF00, 0x008000);
                const u32 na = 255 - a;
                const u32 RB = Div255x2(rb * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
                const u32 G = Div255x2(g * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
                // Alpha 0 leaves the pixel as it was, as in Blend.
                const u32 drawn = 0u - u32(a != 0);
                if (i < count) dd[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
            }
        }
    }
}

// Texel index (iv * tw + iu) of n pixels along a row from the 32.32 fixed-point texel
// coordinates (u, v) of its first pixel and their steps (each under 2^40); a coordinate
// within margin of a texel edge is uncertain. out holds n rounded up to whole blocks; the
// indices past n are inside the texture but belong to no pixel. True when any of the n pixels
// is uncertain (its index is then only a guess and must be replaced).
inline bool FixedTexelsBody(i32* __restrict out, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    const u32 width = 2 * margin;
    const i32 tw = m.tw, th = m.th;
    u32 unsure = 0;
    for (i32 b = 0; b < n; b += kBlock) {
        const i64 ub = u + m.du * b, vb = v + m.dv * b;
        const u32 ubLo = u32(ub), vbLo = u32(vb);
        const i32 ubHi = i32(ub >> 32), vbHi = i32(vb >> 32);
        i32* __restrict o = out + b;
        // ub + stepU[j] in two 32-bit halves with the carry: the same sum, twice the lanes.
        for (i32 j = 0; j < kBlock; ++j) {
            const u32 tuLo = ubLo + m.stepULo[j], tvLo = vbLo + m.stepVLo[j];
            const i32 tuHi = i32(u32(ubHi) + u32(m.stepUHi[j]) + u32(tuLo < ubLo));
            const i32 tvHi = i32(u32(vbHi) + u32(m.stepVHi[j]) + u32(tvLo < vbLo));
            const u32 near = u32(tuLo + margin <= width) | u32(tvLo + margin <= width);
            unsure |= near & u32(b + j < n);
            const i32 iu = Clamp(tuHi, 0, tw - 1);
            const i32 iv = Clamp(tvHi, 0, th - 1);
            o[j] = iv * tw + iu;
        }
    }
    return unsure != 0;
}

// One block of texels through Source and Blend into d. Grey: the colour's three channels are
// alike (white included) and scale two at a time; keep: all ones when the texel's alpha is
// kept (blend mode 3), else it is scaled by the colour's.
template <bool Opaque, bool Grey>
inline void TexelBlock(u32* __restrict d, const i32* __restrict idx, const u32* __restrict tex, u32 colour, u32 keep,
                       i32 count)
{
    const u32 ca = colour >> 24, cr = (colour >> 16) & 255, cg = (colour >> 8) & 255, cb = colour & 255;
    u32 t[kBlock], rgb[kBlock];
    u32 opaque = 255;
    for (i32 i = 0; i < kBlock; ++i) {
        t[i] = tex[idx[i]];
        opaque &= t[i] >> 24;
        if (Grey && cr == 255) {
            // White: scaling by 255 gives the texel itself.
            rgb[i] = t[i] & 0xFFFFFF;
        } else if (Grey) {
            rgb[i] = Div255x2((t[i] & 0xFF00FF) * cr, 0xFF00FF, 0x800080) |
                     Div255x2((t[i] & 0x00FF00) * cr, 0x00FF00, 0x008000);
        } else {
            rgb[i] = Div255(((t[i] >> 16) & 255) * cr) << 16 | Div255(((t[i] >> 8) & 255) * cg) << 8 |
                     Div255((t[i] & 255) * cb);
        }
    }
    // Texels and colour opaque (the usual tile): a blend would give the source itself.
    if (Opaque || (opaque == 255 && (keep || ca == 255))) {
        for (i32 i = 0; i < kBlock; ++i)
            if (i < count) d[i] = 0xFF000000u | rgb[i];
        return;
    }
    for (i32 i = 0; i < kBlock; ++i) {
        const u32 old = i < count ? d[i] : 0u;
        const u32 ta = t[i] >> 24;
        const u32 a = (ta & keep) | (Div255(ta * ca) & ~keep);
        const u32 na = 255 - a;
        const u32 RB = Div255x2((rgb[i] & 0xFF00FF) * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
        const u32 G = Div255x2((rgb[i] & 0x00FF00) * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
        // Alpha 0 leaves the pixel as it was.
        const u32 drawn = 0u - u32(a != 0);
        if (i < count) d[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
    }
}

// n pixels from idx (rounded up to whole blocks).
template <bool Opaque, bool Grey>
inline void TexelRun(u32* __restrict d, const i32* __restrict idx, i32 n, const u32* __restrict tex, u32 colour,
                     u32 keep)
{
    i32 b = 0;
    for (; b + kBlock <= n; b += kBlock) TexelBlock<Opaque, Grey>(d + b, idx + b, tex, colour, keep, kBlock);
    if (b < n) TexelBlock<Opaque, Grey>(d + b, idx + b, tex, colour, keep, n - b);
}

// A whole textured row when no pixel is uncertain (false: idx holds the guesses).
template <bool Opaque, bool Grey>
inline bool TexturedRowBody(u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)
{
    if (FixedTexelsBody(idx, n, u, v, margin, m)) return false;
    // Texels scaled by the grey level already take it as white.
    TexelRun<Opaque, Grey>(d, idx, n, m.tex, m.prescaled ? m.colour | 0xFFFFFFu : m.colour, m.keep);
    return true;
}

// Channel value t rounded down where that is certain (t inside +-1e9 and more than eps from a
// whole number, as sureByte in Triangle decides); bad gets 1 where it is not.
inline u32 SureChannel(double t, double eps, u32& bad)
{
    const u32 inRange = u32(t > -1e9) & u32(t < 1e9);
    // Outside the range (and for NaN) the value is unsure anyway: 0 stands in for it.
    const double v = DoubleOf(BitsOf(t) & (0 - u64(inRange)));
    // Truncation to i32 equals the one to i64 inside the range.
    const double tr = double(i32(v));
    const double fl = tr - double(tr > v);
    const double fr = v - fl;
    bad |= (inRange & u32(fr > eps) & u32(fr < 1.0 - eps)) ^ 1u;
    const i32 f = i32(fl);
    return u32(f < 0 ? 0 : f > 255 ? 255 : f);
}

// Vertex colours along a row: channel s of pixel i is cs[s] + ks[s] i rounded down where
// that is certain; unsure[i] is set where it is not. out and unsure hold n rounded up to
// whole blocks (the values past n belong to no pixel). True when any pixel is unsure.
inline bool GradientRowBody(u32* __restrict out, u32* __restrict unsure, i32 n, const double* cs, const double* ks,
                            double eps)
{
    const i32 whole = (n + kBlock - 1) / kBlock * kBlock;
    // The channels that stay the same along the row (c + 0 i is c), worked out once.
    u32 same = 0, sameBad = 0;
    for (int s = 0; s < 4; ++s)
        if (ks[s] == 0) same |= SureChannel(cs[s], eps, sameBad) << (8 * s);
    for (i32 i = 0; i < whole; ++i) {
        out[i] = same;
        unsure[i] = sameBad;
    }
    // The others one at a time: few values live at once.
    for (int s = 0; s < 4; ++s) {
        const double c = cs[s], k = ks[s];
        if (k == 0) continue;
        // Near the channel's range: c + k i in fixed point (23 bits of fraction), whose floor
        // is that of c + k i where it lies far enough from a whole number: further than eps
        // and than the roundings of c and k (half a unit each, k's once a pixel). Pixels
        // nearer to one take c + k i itself.
        constexpr double kUnit = 8388608.0;
        if (std::fabs(c) + std::fabs(k) * whole < 255.0 && eps < 1e-4) {
            const i32 C = i32(std::lround(c * kUnit)), K = i32(std::lround(k * kUnit));
            const i32 margin = i32(eps * kUnit) + 4 + whole / 2;
            const u32 recheck = 2u << s;
            u32 near = 0;
            for (i32 i = 0; i < whole; ++i) {
                const i32 F = C + K * i;
                const i32 frac = F & 0x7FFFFF;
                const u32 close = u32(frac <= margin) | u32(frac >= 0x800000 - margin);
                const i32 whole8 = F >> 23;
                out[i] |= u32(whole8 < 0 ? 0 : whole8 > 255 ? 255 : whole8) << (8 * s);
                unsure[i] |= close * recheck;
                near |= close;
            }
            if (near) {
                for (i32 i = 0; i < n; ++i) {
                    if (!(unsure[i] & recheck)) continue;
                    u32 bad = 0;
                    const u32 value = SureChannel(c + k * double(i), eps, bad);
                    out[i] = (out[i] & ~(0xFFu << (8 * s))) | value << (8 * s);
                    unsure[i] = (unsure[i] & ~recheck) | bad;
                }
            }
            continue;
        }
        for (i32 i = 0; i < whole; ++i) {
            u32 bad = 0;
            out[i] |= SureChannel(c + k * double(i), eps, bad) << (8 * s);
            unsure[i] |= bad;
        }
    }
    u32 any = 0;
    for (i32 i = 0; i < n; ++i) any |= unsure[i] & 1u;
    return any != 0;
}

// Blend (d[i], src[i], mode) for n pixels.
inline void BlendColoursBody(u32* __restrict d, const u32* __restrict src, i32 n, u32 mode)
{
    if (mode == 1) {
        for (i32 i = 0; i < n; ++i) d[i] = src[i] | 0xFF000000u;
        return;
    }
    for (i32 i = 0; i < n; ++i) {
        const u32 c = src[i], a = c >> 24, na = 255 - a, old = d[i];
        const u32 RB = Div255x2((c & 0xFF00FF) * a + (old & 0xFF00FF) * na, 0xFF00FF, 0x800080);
        const u32 G = Div255x2((c & 0x00FF00) * a + (old & 0x00FF00) * na, 0x00FF00, 0x008000);
        // Alpha 0 leaves the pixel as it was; 255 gives the colour itself.
        const u32 drawn = 0u - u32(a != 0);
        d[i] = ((0xFF000000u | RB | G) & drawn) | (old & ~drawn);
    }
}

} // namespace

// The kernels in namespace NS, each built with ATTR (every call inlined, so that the whole loop
// is built for the file's instruction set), and their table NS::kSpans.
#define ZIZ_SPAN_KERNELS(NS, ATTR)                                                                              \
    namespace {                                                                                                 \
    namespace NS {                                                                                              \
    ATTR void BlendSpan(u32* __restrict d, i32 n, u32 src) { BlendSpanBody(d, n, src); }                        \
    ATTR void BlockOpaque(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,       \
                          i32 col0, i32 n, i32 rows)                                                            \
    {                                                                                                           \
        BlockOpaqueBody(d, pitch, tex, rowOffsets, col0, n, rows);                                              \
    }                                                                                                           \
    ATTR void BlockAlpha(u32* __restrict d, i32 pitch, const u32* __restrict tex, const i32* rowOffsets,        \
                         i32 col0, i32 n, i32 rows, u32 k, u32 ca, u32 keepAlpha)                               \
    {                                                                                                           \
        BlockAlphaBody(d, pitch, tex, rowOffsets, col0, n, rows, k, ca, keepAlpha);                             \
    }                                                                                                           \
    ATTR bool FixedTexels(i32* out, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)                         \
    {                                                                                                           \
        return FixedTexelsBody(out, n, u, v, margin, m);                                                        \
    }                                                                                                           \
    template <bool Opaque, bool Grey>                                                                           \
    ATTR void TexelRunOf(u32* d, const i32* idx, i32 n, const u32* tex, u32 colour, u32 keep)                   \
    {                                                                                                           \
        TexelRun<Opaque, Grey>(d, idx, n, tex, colour, Opaque ? ~0u : keep);                                    \
    }                                                                                                           \
    template <bool Opaque, bool Grey>                                                                           \
    ATTR bool TexturedRowOf(u32* d, i32* idx, i32 n, i64 u, i64 v, u32 margin, const TexelMap& m)               \
    {                                                                                                           \
        return TexturedRowBody<Opaque, Grey>(d, idx, n, u, v, margin, m);                                       \
    }                                                                                                           \
    ATTR bool GradientRow(u32* __restrict out, u32* __restrict unsure, i32 n, const double* cs,                 \
                          const double* ks, double eps)                                                         \
    {                                                                                                           \
        return GradientRowBody(out, unsure, n, cs, ks, eps);                                                    \
    }                                                                                                           \
    ATTR void BlendColours(u32* __restrict d, const u32* __restrict src, i32 n, u32 mode)                       \
    {                                                                                                           \
        BlendColoursBody(d, src, n, mode);                                                                      \
    }                                                                                                           \
    constexpr SpanKernels kSpans = {                                                                            \
        BlendSpan,                                                                                              \
        BlockOpaque,                                                                                            \
        BlockAlpha,                                                                                             \
        FixedTexels,                                                                                            \
        {TexelRunOf<true, true>, TexelRunOf<true, false>, TexelRunOf<false, true>, TexelRunOf<false, false>},   \
        {TexturedRowOf<true, true>, TexturedRowOf<true, false>, TexturedRowOf<false, true>,                     \
         TexturedRowOf<false, false>},                                                                          \
        GradientRow,                                                                                            \
        BlendColours,                                                                                           \
        /* fill, and the wide rows and set-up: none */                                                         \
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                                          \
    };                                                                                                          \
    }                                                                                                           \
    }


} // namespace SoftRender
