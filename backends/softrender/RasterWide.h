// The rows of triangles and quads on a wide kernel set, several rows at a time: the same for
// every set but for the number of rows solved at once and the set's own kernels, which Set
// gives (RasterAvx2.cpp, RasterAvx512.cpp):
//   Rows: the rows solved at once (open, sure, drawn: bit j for row j; fu, fv, start, end);
//   kRows: how many; Solve(t, y0, rows): those from y0;
//   Map: a texel map made ready for the set's rows, by MakeMap(map, out);
//   Run<Opaque, Plain>(d, n, u, v, margin, map): the grey rows of one run, and Run2 (d, n, n1,
//   u1, v1, margin1, map1, u2, v2, margin2, map2) of two that meet (the first n1 pixels by the
//   first map), each giving the start of the first block holding an uncertain pixel (n when
//   there is none).
// Built into each set's file with its instruction set (internal linkage, as RasterBodies.h).
#pragma once
#include "backends/softrender/RasterBodies.h"

namespace SoftRender {
namespace {

// Whether the grey level leaves the texels as they are (255, or texels scaled by it already).
inline bool PlainGrey(const TexelMap& m)
{
    return m.prescaled || ((m.colour >> 16) & 255) == 255;
}

// Row j of rows by one triangle's map alone; false when it is left (whole or in part) to pending.
template <class Set, bool Opaque, bool Plain>
__attribute__((always_inline)) inline bool WideRow(const WideTriangle& t, const typename Set::Map& a, i32 y0,
                                                   const typename Set::Rows& r, i32 j, PendingRow*& pending)
{
    const i32 n = r.end[j] - r.start[j];
    const u64 margin = t.marginBase + u64(n);
    if (margin >= 0x80000000u) {
        *pending++ = {y0 + j, 0};
        return false;
    }
    u32* row = t.pixels + size_t(y0 + j) * size_t(t.width) + r.start[j];
    const i32 s = Set::template Run<Opaque, Plain>(row, n, r.fu[j], r.fv[j], u32(margin), a);
    if (s == n) return true;
    *pending++ = {y0 + j, s};
    return false;
}

// The rows of a triangle. Rows whose guesses fail or that hold an uncertain pixel go to pending.
template <class Set, bool Opaque, bool Plain>
__attribute__((always_inline)) inline void GreyTriangleOf(const WideTriangle& t, PendingRow*& pending)
{
    typename Set::Rows r;
    typename Set::Map a;
    Set::MakeMap(*t.map, a);
    for (i32 y0 = t.yt; y0 < t.yb; y0 += Set::kRows) {
        Set::Solve(t, y0, r);
        for (i32 j = 0; j < Set::kRows; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) *pending++ = {y0 + j, 0};
            else if ((r.drawn >> j) & 1) WideRow<Set, Opaque, Plain>(t, a, y0, r, j, pending);
        }
    }
}

template <class Set>
void GreyTriangle(const WideTriangle& t, PendingRow*& pending)
{
    if (t.opaqueMode) {
        if (PlainGrey(*t.map)) GreyTriangleOf<Set, true, true>(t, pending);
        else GreyTriangleOf<Set, true, false>(t, pending);
    } else {
        if (PlainGrey(*t.map)) GreyTriangleOf<Set, false, true>(t, pending);
        else GreyTriangleOf<Set, false, false>(t, pending);
    }
}

// The rows of an untextured triangle: each row's run, or the row left to the scalar pass
// where its guesses fail.
template <class Set>
void RowRuns(const WideTriangle& t, RowRun*& runs)
{
    typename Set::Rows r;
    for (i32 y0 = t.yt; y0 < t.yb; y0 += Set::kRows) {
        Set::Solve(t, y0, r);
        for (i32 j = 0; j < Set::kRows; ++j) {
            if (((r.open & ~r.sure) >> j) & 1) *runs++ = {y0 + j, 1, 0};
            else if ((r.drawn >> j) & 1) *runs++ = {y0 + j, r.start[j], r.end[j]};
        }
    }
}

// The two triangles of a quad (first t1, then t2, sharing a side) row by row: where a row's
// two runs meet, they go through the kernel as one run. A row of t1 left to pending takes its
// row of t2 along, so that the scalar path draws them in their order. (Opaque and Plain for
// the whole quad.)
template <class Set, bool Opaque, bool Plain>
__attribute__((always_inline)) inline void GreyQuadOf(const WideTriangle& t1, const WideTriangle& t2,
                                                      const typename Set::Map& a1, const typename Set::Map& a2,
                                                      PendingRow*& pending1, PendingRow*& pending2)
{
    typename Set::Rows r1, r2;
    const i32 yt = Min(t1.yt, t2.yt), yb = Max(t1.yb, t2.yb);
    for (i32 y0 = yt; y0 < yb; y0 += Set::kRows) {
        Set::Solve(t1, y0, r1);
        Set::Solve(t2, y0, r2);
        for (i32 j = 0; j < Set::kRows; ++j) {
            const bool failed1 = ((r1.open & ~r1.sure) >> j) & 1, failed2 = ((r2.open & ~r2.sure) >> j) & 1;
            const bool run1 = (r1.drawn >> j) & 1, run2 = (r2.drawn >> j) & 1;
            const bool open2 = (r2.open >> j) & 1;
            if (failed1) {
                *pending1++ = {y0 + j, 0};
                if (open2) *pending2++ = {y0 + j, 0};
                continue;
            }
            if (run1 && run2 && !failed2 && (r1.end[j] == r2.start[j] || r2.end[j] == r1.start[j])) {
                const bool firstLeft = r1.end[j] == r2.start[j];
                const WideTriangle& L = firstLeft ? t1 : t2;
                const WideTriangle& R = firstLeft ? t2 : t1;
                const typename Set::Map& al = firstLeft ? a1 : a2;
                const typename Set::Map& ar = firstLeft ? a2 : a1;
                const typename Set::Rows& rl = firstLeft ? r1 : r2;
                const typename Set::Rows& rr = firstLeft ? r2 : r1;
                const i32 nl = rl.end[j] - rl.start[j], nr = rr.end[j] - rr.start[j];
                const u64 ml = L.marginBase + u64(nl), mr = R.marginBase + u64(nr);
                if (ml < 0x80000000u && mr < 0x80000000u) {
                    u32* row = t1.pixels + size_t(y0 + j) * size_t(t1.width) + rl.start[j];
                    const i32 s = Set::template Run2<Opaque, Plain>(row, nl + nr, nl, rl.fu[j], rl.fv[j], u32(ml), al,
                                                                    rr.fu[j], rr.fv[j], u32(mr), ar);
                    if (s < nl) *(firstLeft ? pending1 : pending2)++ = {y0 + j, s};
                    if (s < nl + nr) *(firstLeft ? pending2 : pending1)++ = {y0 + j, Max(0, s - nl)};
                    continue;
                }
            }
            if (run1 && !WideRow<Set, Opaque, Plain>(t1, a1, y0, r1, j, pending1)) {
                if (open2) *pending2++ = {y0 + j, 0};
                continue;
            }
            if (failed2) *pending2++ = {y0 + j, 0};
            else if (run2) WideRow<Set, Opaque, Plain>(t2, a2, y0, r2, j, pending2);
        }
    }
}

template <class Set>
void GreyQuad(const WideTriangle& t1, const WideTriangle& t2, PendingRow*& pending1, PendingRow*& pending2)
{
    typename Set::Map a1, a2;
    Set::MakeMap(*t1.map, a1);
    Set::MakeMap(*t2.map, a2);
    // (The two maps' texels and colour are the same.)
    if (t1.opaqueMode) {
        if (PlainGrey(*t1.map)) GreyQuadOf<Set, true, true>(t1, t2, a1, a2, pending1, pending2);
        else GreyQuadOf<Set, true, false>(t1, t2, a1, a2, pending1, pending2);
    } else {
        if (PlainGrey(*t1.map)) GreyQuadOf<Set, false, true>(t1, t2, a1, a2, pending1, pending2);
        else GreyQuadOf<Set, false, false>(t1, t2, a1, a2, pending1, pending2);
    }
}

} // namespace
} // namespace SoftRender
