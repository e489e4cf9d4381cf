// Steppers shared by the context's scaled and rotated operations.
#pragma once
#include "Common/Grafik/ContextDescriptor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kelb::Graphic::Raster {

// The source itself, or a private copy of it when it shares memory with the target, so that
// reading the source never sees pixels already written.
inline ContextDescriptor* Independent(ContextDescriptor* src, const ContextDescriptor* target,
                                      std::unique_ptr<ContextDescriptor>& holder)
{
    if (!target || !src->SharesPixels(*target))
        return src;
    holder = std::make_unique<ContextDescriptor>(*src);
    holder->SetClipRect(src->ClipLeft(), src->ClipTop(), src->ClipRight(), src->ClipBottom());
    holder->SetColorKey(src->ColorKey());
    return holder.get();
}

// Calls fn(u, v, x, y) for every target pixel (x, y) of the dstW x dstH rectangle at (dstX, dstY)
// inside the target's clip, with the nearest source pixel (u, v) of the top-left srcW x srcH.
template <class Fn>
void ForScaled(const ContextDescriptor& src, i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH,
               const ContextDescriptor& target, Fn&& fn)
{
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return;
    const i64 stepX = static_cast<i64>(65536.0 / static_cast<f32>(f32(dstW) / f32(srcW)));
    const i64 stepY = static_cast<i64>(65536.0 / static_cast<f32>(f32(dstH) / f32(srcH)));
    if (stepX <= 0 || stepY <= 0)
        return;
    const i64 limitU = std::min(srcW, src.Width()), limitV = std::min(srcH, src.Height());
    const i64 x0 = std::max<i64>(dstX, target.ClipLeft()), x1 = std::min<i64>(i64(dstX) + dstW - 1, target.ClipRight());
    const i64 y0 = std::max<i64>(dstY, target.ClipTop()), y1 = std::min<i64>(i64(dstY) + dstH - 1, target.ClipBottom());
    const i64 firstU = src.StoredLeft(), firstV = src.StoredTop();
    i64 v = (y0 - dstY) * stepY;
    for (i64 y = y0; y <= y1 && (v >> 16) < limitV; ++y, v += stepY) {
        if ((v >> 16) < firstV)
            continue;
        i64 u = (x0 - dstX) * stepX;
        for (i64 x = x0; x <= x1 && (u >> 16) < limitU; ++x, u += stepX)
            if ((u >> 16) >= firstU)
                fn(i32(u >> 16), i32(v >> 16), i32(x), i32(y));
    }
}

// 16.16 fixed point of a value, truncated (increments) or rounded (start positions), held in a
// range whose sums over any buffer cannot overflow.
inline i64 Fixed(f64 value)
{
    const f64 limit = f64(i64(1) << 33);
    return static_cast<i64>(std::clamp(value * 65536.0, -limit, limit));
}
inline i64 FixedRounded(f64 value)
{
    const f64 limit = f64(i64(1) << 33);
    return static_cast<i64>(std::llround(std::clamp(value * 65536.0, -limit, limit)));
}

// Calls fn(sx, sy, x, y) for every target pixel (x, y) whose source position, the whole source
// rotated by angle degrees and scaled about its centre placed at (cx, cy), lies inside the source.
template <class Fn>
void ForRotated(const ContextDescriptor& src, i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY,
                const ContextDescriptor& target, Fn&& fn)
{
    const i32 W = src.Width(), H = src.Height(), firstX = src.StoredLeft(), firstY = src.StoredTop();
    if (W <= 0 || H <= 0 || scaleX == 0.0f || scaleY == 0.0f || !std::isfinite(angle) || !std::isfinite(scaleX) ||
        !std::isfinite(scaleY))
        return;
    const f32 theta = -angle * 3.14159265358979f / 180.0f;
    const f32 s = std::sin(theta), c = std::cos(theta);
    const f32 hw = f32(W / 2), hh = f32(H / 2);
    const f64 limit = f64(1 << 30);
    const i64 HX = std::max<i64>(1, i64(std::min<f64>(limit, std::ceil(std::fabs(hw * c * scaleX) + std::fabs(hh * s * scaleY)))));
    const i64 HY = std::max<i64>(1, i64(std::min<f64>(limit, std::ceil(std::fabs(hw * s * scaleX) + std::fabs(hh * c * scaleY)))));
    const i64 x0 = std::max<i64>(cx - HX, target.ClipLeft()), x1 = std::min<i64>(cx + HX, target.ClipRight());
    const i64 y0 = std::max<i64>(cy - HY, target.ClipTop()), y1 = std::min<i64>(cy + HY, target.ClipBottom());
    if (x0 > x1 || y0 > y1)
        return;
    const i64 colU = Fixed(c / scaleX), colV = Fixed(-s / scaleY);
    const i64 rowU = Fixed(s / scaleX), rowV = Fixed(c / scaleY);
    const f64 ox = f64(x0 - cx), oy = f64(y0 - cy);
    i64 startU = FixedRounded(W * 0.5 + (ox * c + oy * s) / scaleX);
    i64 startV = FixedRounded(H * 0.5 + (-ox * s + oy * c) / scaleY);
    for (i64 y = y0; y <= y1; ++y, startU += rowU, startV += rowV) {
        i64 u = startU, v = startV;
        for (i64 x = x0; x <= x1; ++x, u += colU, v += colV) {
            const i64 sx = u >> 16, sy = v >> 16;
            if (sx >= firstX && sy >= firstY && sx < W && sy < H)
                fn(i32(sx), i32(sy), i32(x), i32(y));
        }
    }
}

} // namespace Kelb::Graphic::Raster
