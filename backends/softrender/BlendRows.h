// Rows of blends and fills written by hand for the wide kernel sets: the same pixels as the
// raster's portable rows, bit for bit.
#pragma once
#include <cstddef>

#include "backends/softrender/Kernels.h"
#include "foundation/String.h"

namespace SoftRender {

// The rows of one set.
struct BlendRowSet {
    // Each channel of d[i] := (c a + d (255 - a)) / 255 rounded, alpha 255; c, a of src with
    // 0 < a < 255.
    void (*blendSpan)(u32* d, i32 n, u32 src);
    // Blend (d[i], src[i], mode): mode 1 stores src[i] opaque; the others blend it over d[i] by
    // its alpha (0 leaves d[i] as it was, 255 stores it).
    void (*blendColours)(u32* d, const u32* src, i32 n, u32 mode);
    // Rows of a blit of translucent texels: row r (pitch pixels apart in d) takes n texels from
    // tex + rowOffsets[r] + col0, their colour scaled by the grey level k and their alpha by ca
    // (keepAlpha all ones: the texel's alpha alone), each blended over its pixel by that alpha
    // (0 leaves the pixel as it was). Each channel x / 255 rounded as the portable rows round
    // it. Null: none in the set (the raster has its own).
    void (*blockAlpha)(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows, u32 k,
                       u32 ca, u32 keepAlpha);
    // d[0..n) := colour.
    void (*fill)(u32* d, size_t n, u32 colour);
};

// The rows of the given set where the processor runs it; null for the portable set (it has
// none of its own) and for a set the processor or the build lacks.
const BlendRowSet* BlendRowsOf(RasterKernels kernels);

// Each set's rows (x86-64 only): AVX2, and AVX-512 (F and BW) sixteen pixels a step.
void BlendSpanAvx2(u32* d, i32 n, u32 src);
void BlendColoursAvx2(u32* d, const u32* src, i32 n, u32 mode);
void BlockAlphaAvx2(u32* d, i32 pitch, const u32* tex, const i32* rowOffsets, i32 col0, i32 n, i32 rows, u32 k,
                    u32 ca, u32 keepAlpha);
void FillAvx2(u32* d, size_t n, u32 colour);
void BlendSpanAvx512(u32* d, i32 n, u32 src);
void BlendColoursAvx512(u32* d, const u32* src, i32 n, u32 mode);
void FillAvx512(u32* d, size_t n, u32 colour);
extern const BlendRowSet kBlendRowsAvx2, kBlendRowsAvx512;

} // namespace SoftRender
