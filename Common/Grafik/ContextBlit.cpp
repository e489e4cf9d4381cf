// Area operations of the drawing context: copies, blends, scaling, rotation, mirroring, run lists.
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
using Raster::Independent;

// Picks only the log lines; the conversion is the same for each kind.
enum class Prep { Quiet, CopyArea, Additive, Compressed };

// Converts the source to the target's format, with the log lines of the calling operation.
bool Prepare(CD* src, const CD* t, Prep kind)
{
    const int from = static_cast<int>(src->ImageFormat()), to = static_cast<int>(t->ImageFormat());
    if (from == to)
        return true;
    if (kind == Prep::Additive)
        Log("ContextDescriptor::CopyArea  Format not matching  (%d != %d)", from, to);
    // MatchFormat converts the source itself, not a copy, so it stays in the target's format after
    // the call. Callers therefore look at m_fn and compute native keys only after this step.
    if (!src->MatchFormat(*t)) {
        switch (kind) {
        case Prep::CopyArea:
            Log("CopyArea: ConvertSelfTo failed");
            Log("Format not matching  (%d != %d)", from, to);
            break;
        case Prep::Additive: Log("CopyArea: ConvertSelfTo failed"); break;
        case Prep::Compressed: Log("ContextDescriptor::CopyAreaCompressed Conversion from %d to %d failed", from, to); break;
        case Prep::Quiet: break;
        }
        return false;
    }
    if (kind == Prep::Additive)
        Log("CopyArea - %llx (%d,%d) Converted To %d!",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(src)), src->Width(), src->Height(),
            static_cast<int>(src->Depth()));
    return true;
}

// Target of an operation: the given one or the source; null when either cannot be drawn.
CD* TargetOf(CD* src, CD* target)
{
    // Without a target the source draws onto itself, which is why the operations below take care
    // of overlapping reads and writes.
    CD* t = target ? target : src;
    return src->Drawable() && t->Drawable() ? t : nullptr;
}

bool ValidMask(const CD* mask, const CD& src)
{
    // RotateMasked reads the mask with source coordinates, so the sizes must agree.
    return mask && mask->Data() && mask->Depth() == 8 && mask->Width() == src.Width() &&
           mask->Height() == src.Height();
}

template <class Fn>
void ForArea(const CD::tArea& a, Fn&& fn)
{
    // The area must be clipped already; it goes row by row, with source and target moving
    // together.
    for (i32 j = 0; j < a.height; ++j)
        for (i32 i = 0; i < a.width; ++i)
            fn(a.srcX + i, a.srcY + j, a.dstX + i, a.dstY + j);
}

// One pixel of equal formats; sub-byte depths through the stored values.
void CopyOne(const CD* src, i32 sx, i32 sy, CD* t, i32 x, i32 y)
{
    if (CopyPixelFn copy = src->Primitives().copyPixel)
        copy(t->PixelPtr(x, y), src->PixelPtr(sx, sy));
    else
        t->PutDirectPixel(x, y, src->GetDirectPixel(sx, sy));
}

u32 AddSaturated(u32 a, u32 b)
{
    u32 result = 0;
    for (int k = 0; k < 4; ++k) {
        // Each byte is capped by itself, so 200 + 100 gives 255 and nothing carries into the next
        // channel; alpha is added too.
        const u32 sum = ((a >> (8 * k)) & 0xFF) + ((b >> (8 * k)) & 0xFF);
        result |= (sum > 255 ? 255 : sum) << (8 * k);
    }
    return result;
}

// Rows of a clipped area in the order that keeps an overlapping copy inside one buffer correct.
template <class Fn>
void ForRows(const CD* src, const CD::tArea& a, const CD* t, Fn&& row)
{
    // When the target lies later in the same buffer, the last row goes first: moving rows 0-9 to
    // 5-14 from the top would overwrite rows 5-9 before they are read. Overlap inside one row is
    // left to the row function.
    const bool up = src->SharesPixels(*t) && (reinterpret_cast<std::uintptr_t>(t->Row(a.dstY)) >
                                              reinterpret_cast<std::uintptr_t>(src->Row(a.srcY)));
    for (i32 r = 0; r < a.height; ++r)
        row(up ? a.height - 1 - r : r);
}

// Walks a run list: calls fn(kind, row, first, end) for every run part that falls into the
// columns [offX, offX + width) of the area's rows offY .. offY + rows - 1 (columns and rows
// counted from the area's unclipped top-left corner).
template <class Fn>
void WalkRuns(const u8* list, u32 size, i32 offY, i32 rows, i32 offX, i32 width, i32 fullWidth, Fn&& fn)
{
    const u8* p = list;
    const u8* end = list + size;
    // A row record is a 16-bit little-endian count followed by that many run bytes. p moves behind
    // the record; false means that the list ends too early.
    auto record = [&](const u8*& run, u32& count) {
        if (end - p < 2)
            return false;
        count = u32(p[0]) | u32(p[1]) << 8;
        p += 2;
        // A count beyond the end of the list stops the walk, so the remaining rows are not drawn.
        if (u64(end - p) < count)
            return false;
        run = p;
        p += count;
        return true;
    };
    const u8* run = nullptr;
    u32 count = 0;
    // Records differ in length, so the rows above the area have to be stepped over one at a time.
    for (i32 r = 0; r < offY; ++r)
        if (!record(run, count))
            return;
    const i64 lo = offX, hi = i64(offX) + width;
    for (i32 r = 0; r < rows; ++r) {
        if (!record(run, count))
            return;
        i64 pos = 0;
        for (u32 k = 0; k < count && pos < hi; ++k) {
            // The low six bits are the length, 0 standing for fullWidth, and the top two the kind:
            // 0x45 is kind 1 over 5 columns, 0x80 kind 2 over the whole row.
            const i64 len = (run[k] & 0x3F) ? (run[k] & 0x3F) : fullWidth;
            // Cuts the run to the visible columns: a run over 10 to 29 in a window from 15 up to
            // 25 gives 15 and 25, end excluded. Runs wholly outside make no call.
            const i64 a = std::max(pos, lo), b = std::min(pos + len, hi);
            if (a < b)
                fn(run[k] >> 6, r, i32(a), i32(b));
            pos += len;
        }
    }
}

// Additive copy: per byte source + target, capped at 255; keyed skips source pixels whose native
// value is the key's; the source colour is tinted after the key test.
void AdditiveCopy(CD* self, CD::tArea a, bool keyed, u32 key, CD* target, u32 tint)
{
    CD* t = TargetOf(self, target);
    // The order counts: ClipArea changes a, and Prepare brings both sides to one format before
    // anything is compared or read.
    if (!t || !Prepare(self, t, Prep::Additive) || !CD::ClipArea(*self, *t, a))
        return;
    std::unique_ptr<CD> holder;
    // Reading pixels already written would add them twice when source and target overlap; holder
    // may own src and so must outlive the loop.
    const CD* src = Independent(self, t, holder);
    const u32 nativeKey = self->ColorToNative(key);
    ForArea(a, [&](i32 sx, i32 sy, i32 x, i32 y) {
        const u32 s = src->GetPixel(sx, sy);
        // Both sides go through ColorToNative, so a key and a pixel that differ only in bits the
        // format drops still match.
        if (keyed && self->ColorToNative(s) == nativeKey)
            return;
        t->PutPixel(x, y, AddSaturated(ModulateColors(s, tint), t->GetPixel(x, y)));
    });
}

} // namespace

bool ContextDescriptor::MatchFormat(const ContextDescriptor& target)
{
    if (m_format == target.m_format)
        return true;
    return ConvertSelfTo(target.m_format, 0, 0, 0, 0, 0, 0, 0, 0);
}

void ContextDescriptor::CopyArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                 ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    // Prepare comes before the copyRow test because a conversion can change which primitives
    // apply.
    if (!t || !Prepare(this, t, Prep::CopyArea) || !m_fn.copyRow)
        return;
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    // a now holds the clipped corners and size; ForRows picks the row order, so overlapping copies
    // need no second buffer.
    ForRows(this, a, t, [&](i32 r) { m_fn.copyRow(this, a.srcX, a.srcY + r, a.width, a.dstX, a.dstY + r, t); });
}

void ContextDescriptor::CopyLine(i32 srcX, i32 srcY, i32 count, i32 dstX, i32 dstY, ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !m_fn.copyRow)
        return;
    // Unlike CopyArea this never converts: a mismatch is logged and nothing is drawn.
    if (m_format != t->m_format) {
        Log("ContextDescriptor::CopyLine Format not matching  (%d != %d)", static_cast<int>(m_format),
            static_cast<int>(t->m_format));
        return;
    }
    tArea a{srcX, srcY, count, 1, dstX, dstY};
    if (ClipArea(*this, *t, a))
        m_fn.copyRow(this, a.srcX, a.srcY, a.width, a.dstX, a.dstY, t);
}

void ContextDescriptor::KeyedCopyArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 key,
                                      ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !Prepare(this, t, Prep::Quiet) || !m_fn.keyedCopyRow)
        return;
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    // Taken after Prepare, since the rows are compared in the format the source has by then.
    const u32 native = ColorToNative(key);
    ForRows(this, a, t, [&](i32 r) {
        m_fn.keyedCopyRow(this, a.srcX, a.srcY + r, a.width, a.dstX, a.dstY + r, native, t);
    });
}

void ContextDescriptor::KeyedCopyRow(i32 srcX, i32 srcY, i32 count, i32 dstX, i32 dstY, u32 nativeKey,
                                     ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    // The key arrives in native form, so the source is not converted here; other formats are left
    // undrawn without a log line.
    if (!t || !m_fn.keyedCopyRow || m_format != t->m_format)
        return;
    tArea a{srcX, srcY, count, 1, dstX, dstY};
    if (ClipArea(*this, *t, a))
        m_fn.keyedCopyRow(this, a.srcX, a.srcY, a.width, a.dstX, a.dstY, nativeKey, t);
}

void ContextDescriptor::CopyAreaBlendAlpha(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                           ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t)
        return;
    // A source with alpha of the same pixel size is blended as it is; every other pair of
    // formats is converted first, so that no rows are copied between different layouts.
    const bool blend = ImageFormatHasAlpha(m_format) && m_format != t->m_format &&
                       BytesPerPixel() == t->BytesPerPixel() && BytesPerPixel() != 0;
    // Equal formats end here too, so two surfaces with the same alpha format are copied and not
    // blended. After Prepare the formats agree, and CopyArea finds nothing left to convert.
    if (!blend) {
        if (!Prepare(this, t, Prep::Additive))
            return;
        CopyArea(srcX, srcY, width, height, dstX, dstY, t);
        return;
    }
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    ForArea(a, [&](i32 sx, i32 sy, i32 x, i32 y) {
        const u32 v = src->GetPixel(sx, sy);
        // The top byte of the colour is its alpha and becomes the blend weight, 0 to 255.
        t->BlendPixel(x, y, v, static_cast<i32>(v >> 24));
    });
}

void ContextDescriptor::CopyAreaTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 tint,
                                       ContextDescriptor* target)
{
    if (tint == 0xFFFFFFFF) {
        CopyArea(srcX, srcY, width, height, dstX, dstY, target);
        return;
    }
    CD* t = TargetOf(this, target);
    tArea a{srcX, srcY, width, height, dstX, dstY};
    // No Prepare: each pixel passes through GetPixel and PutPixel as a colour, so the formats may
    // differ and the source keeps its own.
    if (!t || !ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    ForArea(a, [&](i32 sx, i32 sy, i32 x, i32 y) { t->PutPixel(x, y, ModulateColors(src->GetPixel(sx, sy), tint)); });
}

void ContextDescriptor::CopyAreaAdditive(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                         ContextDescriptor* target)
{
    // The key 0 is ignored because keyed is false; white leaves the colour untinted.
    AdditiveCopy(this, {srcX, srcY, width, height, dstX, dstY}, false, 0, target, 0xFFFFFFFF);
}

void ContextDescriptor::CopyAreaAdditiveKeyed(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                              u32 key, ContextDescriptor* target)
{
    AdditiveCopy(this, {srcX, srcY, width, height, dstX, dstY}, true, key, target, 0xFFFFFFFF);
}

void ContextDescriptor::CopyAreaAdditiveKeyedTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX,
                                                    i32 dstY, u32 key, ContextDescriptor* target, u32 tint)
{
    AdditiveCopy(this, {srcX, srcY, width, height, dstX, dstY}, true, key, target, tint);
}

void ContextDescriptor::BlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                                  ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || alpha == 0 || !Prepare(this, t, Prep::Quiet) || !m_fn.blendArea)
        return;
    std::unique_ptr<CD> holder;
    CD* src = Independent(this, t, holder);
    // The area and alpha are handed on as given, while the masked and keyed blends clip the area
    // and cap alpha at 255 first.
    src->m_fn.blendArea(src, srcX, srcY, width, height, dstX, dstY, alpha, t);
}

void ContextDescriptor::MaskBlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                                      const ContextDescriptor* mask, ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    // The mask is checked against the source before anything is converted, so a bad mask leaves
    // the source as it was.
    if (!t || alpha == 0 || !ValidMask(mask, *this) || !Prepare(this, t, Prep::Quiet) || !m_fn.maskBlendArea)
        return;
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    m_fn.maskBlendArea(src, a.srcX, a.srcY, a.width, a.height, a.dstX, a.dstY, std::min<u32>(alpha, 255), mask, t);
}

void ContextDescriptor::MaskBlendAreaTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                            u32 alpha, u32, const ContextDescriptor* mask, ContextDescriptor* target)
{
    MaskBlendArea(srcX, srcY, width, height, dstX, dstY, alpha, mask, target);
}

void ContextDescriptor::KeyedBlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                                       u32 key, ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !Prepare(this, t, Prep::Quiet) || !m_fn.keyedBlendArea)
        return;
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    // key is handed on as a colour here, not in native form as in KeyedCopyArea.
    m_fn.keyedBlendArea(src, a.srcX, a.srcY, a.width, a.height, a.dstX, a.dstY, std::min<u32>(alpha, 255), key, t);
}

void ContextDescriptor::ScaleArea(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH,
                                  ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !Prepare(this, t, Prep::Quiet))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    Raster::ForScaled(*src, srcW, srcH, dstX, dstY, dstW, dstH, *t,
                      [&](i32 u, i32 v, i32 x, i32 y) { CopyOne(src, u, v, t, x, y); });
}

void ContextDescriptor::ScaleAreaKeyed(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, u32 key,
                                       ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !Prepare(this, t, Prep::Quiet))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    const u32 native = ColorToNative(key);
    Raster::ForScaled(*src, srcW, srcH, dstX, dstY, dstW, dstH, *t, [&](i32 u, i32 v, i32 x, i32 y) {
        // Stored values are compared, so the key is converted once instead of every pixel.
        if (src->GetDirectPixel(u, v) != native)
            CopyOne(src, u, v, t, x, y);
    });
}

void ContextDescriptor::ScaledMaskBlend(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, u32 alpha,
                                        const ContextDescriptor* mask, ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || alpha == 0 || !Prepare(this, t, Prep::Quiet) || !m_fn.scaledMaskBlend)
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    // Weights here run from 0 to 32, not to 255 as in the other blends, so larger values are
    // capped at 32.
    m_fn.scaledMaskBlend(src, srcW, srcH, dstX, dstY, dstW, dstH, std::min<u32>(alpha, 32), mask, t);
}

namespace {

// Runs a rotation after preparing the source: fn(src, sx, sy, x, y) per covered target pixel.
template <class Fn>
void Rotate(CD* self, i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, CD* target, Fn&& fn)
{
    CD* t = TargetOf(self, target);
    if (!t || !Prepare(self, t, Prep::Quiet))
        return;
    std::unique_ptr<CD> holder;
    // fn gets src and not self, because src may be a separate copy that does not change while the
    // target is written.
    const CD* src = Independent(self, t, holder);
    Raster::ForRotated(*src, cx, cy, angle, scaleX, scaleY, *t,
                       [&](i32 sx, i32 sy, i32 x, i32 y) { fn(src, t, sx, sy, x, y); });
}

void RotateAdditive(CD* self, i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey, u32 tint, CD* target)
{
    Rotate(self, cx, cy, angle, scaleX, scaleY, target, [&](const CD* src, CD* t, i32 sx, i32 sy, i32 x, i32 y) {
        // The key is compared after Prepare, so the caller must pass it in the target's format.
        if (src->GetDirectPixel(sx, sy) == nativeKey)
            return;
        t->PutPixel(x, y, AddSaturated(ModulateColors(src->GetPixel(sx, sy), tint), t->GetPixel(x, y)));
    });
}

void RotateMasked(CD* self, i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha, u32 tint,
                  const CD* mask, CD* target)
{
    if (!ValidMask(mask, *self) || alpha == 0)
        return;
    Rotate(self, cx, cy, angle, scaleX, scaleY, target, [&](const CD* src, CD* t, i32 sx, i32 sy, i32 x, i32 y) {
        // Both weights multiply: alpha 128 with a mask value of 128 gives 16384 / 255 = 64. The
        // mask turns with the image, as it is read at the source pixel.
        const u32 a = std::min<u32>(alpha, 255) * mask->GetDirectPixel(sx, sy) / 255;
        if (a == 0)
            return;
        const u32 colour = ModulateColors(src->GetPixel(sx, sy), tint);
        if (a >= 255)
            t->PutPixel(x, y, colour);
        else
            t->BlendPixel(x, y, colour, static_cast<i32>(a));
    });
}

} // namespace

void ContextDescriptor::RotateArea(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, ContextDescriptor* target)
{
    Rotate(this, cx, cy, angle, scaleX, scaleY, target,
           [](const CD* src, CD* t, i32 sx, i32 sy, i32 x, i32 y) { CopyOne(src, sx, sy, t, x, y); });
}

void ContextDescriptor::RotateAreaKeyed(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey,
                                        ContextDescriptor* target)
{
    Rotate(this, cx, cy, angle, scaleX, scaleY, target, [&](const CD* src, CD* t, i32 sx, i32 sy, i32 x, i32 y) {
        // Skipped pixels leave the target as it is; the key has to be in the target's format, as
        // in RotateAdditive.
        if (src->GetDirectPixel(sx, sy) != nativeKey)
            CopyOne(src, sx, sy, t, x, y);
    });
}

void ContextDescriptor::RotateAreaBlend(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha,
                                        ContextDescriptor* target)
{
    if (alpha == 0)
        return;
    Rotate(this, cx, cy, angle, scaleX, scaleY, target, [&](const CD* src, CD* t, i32 sx, i32 sy, i32 x, i32 y) {
        // blendPixel works on whole stored pixels; a format without one draws nothing.
        if (BlendPixelFn blend = src->Primitives().blendPixel)
            blend(t->PixelPtr(x, y), src->PixelPtr(sx, sy), std::min<u32>(alpha, 255));
    });
}

void ContextDescriptor::RotateAreaAdditiveKeyed(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey,
                                                ContextDescriptor* target)
{
    // White as tint makes ModulateColors return the source colour as it is.
    RotateAdditive(this, cx, cy, angle, scaleX, scaleY, nativeKey, 0xFFFFFFFF, target);
}

void ContextDescriptor::RotateAreaAdditiveKeyedTinted(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY,
                                                      u32 nativeKey, u32 tint, ContextDescriptor* target)
{
    RotateAdditive(this, cx, cy, angle, scaleX, scaleY, nativeKey, tint, target);
}

void ContextDescriptor::RotateMaskBlend(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha,
                                        const ContextDescriptor* mask, ContextDescriptor* target)
{
    RotateMasked(this, cx, cy, angle, scaleX, scaleY, alpha, 0xFFFFFFFF, mask, target);
}

void ContextDescriptor::RotateMaskBlendTinted(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha,
                                              u32 tint, const ContextDescriptor* mask, ContextDescriptor* target)
{
    RotateMasked(this, cx, cy, angle, scaleX, scaleY, alpha, tint, mask, target);
}

namespace {

// Columns k (0 <= k < width) whose target column dstX + k lies in the target's clip.
bool TargetColumns(const CD& t, i32 dstX, i32 width, i64& k0, i64& k1)
{
    // Both ends are inclusive and worked out in 64 bits, so extreme coordinates cannot overflow.
    // With dstX -3, width 10 and a clip of 0 to 99, k runs from 3 to 9. False means that no column
    // is left.
    k0 = std::max<i64>(0, i64(t.ClipLeft()) - dstX);
    k1 = std::min<i64>(i64(width) - 1, i64(t.ClipRight()) - dstX);
    return k0 <= k1;
}

bool TargetRows(const CD& t, i32 dstY, i32 height, i64& r0, i64& r1)
{
    r0 = std::max<i64>(0, i64(t.ClipTop()) - dstY);
    r1 = std::min<i64>(i64(height) - 1, i64(t.ClipBottom()) - dstY);
    return r0 <= r1;
}

} // namespace

void ContextDescriptor::MirrorArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                   ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    i64 k0, k1, r0, r1;
    // ClipArea would cut source and target on the same side, but here the left target column comes
    // from the right source column, so each side is tested on its own.
    if (!t || width <= 0 || height <= 0 || !Prepare(this, t, Prep::Quiet) || !TargetColumns(*t, dstX, width, k0, k1) ||
        !TargetRows(*t, dstY, height, r0, r1))
        return;
    std::unique_ptr<CD> holder;
    // An image mirrored onto itself would otherwise read pixels already overwritten.
    const CD* src = Independent(this, t, holder);
    for (i64 r = r0; r <= r1; ++r) {
        const i64 sy = i64(srcY) + r;
        if (sy < m_clipTop || sy > m_clipBottom)
            continue;
        for (i64 k = k0; k <= k1; ++k) {
            // With srcX 10 and width 4, k = 0 reads column 13 and k = 3 column 10. Columns outside
            // the source's clip are left out one by one.
            const i64 sx = i64(srcX) + width - 1 - k;
            if (sx >= m_clipLeft && sx <= m_clipRight)
                CopyOne(src, i32(sx), i32(sy), t, i32(dstX + k), i32(dstY + r));
        }
    }
}

void ContextDescriptor::FlipArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                 ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    i64 k0, k1, r0, r1;
    if (!t || width <= 0 || height <= 0 || !Prepare(this, t, Prep::Quiet) || !m_fn.copyRow ||
        !TargetColumns(*t, dstX, width, k0, k1) || !TargetRows(*t, dstY, height, r0, r1))
        return;
    // Columns must also lie in the source's clip.
    k0 = std::max<i64>(k0, i64(m_clipLeft) - srcX);
    // Columns keep their order in a flip, so the source clip can be applied once here, and each
    // row is then copied in a single call.
    k1 = std::min<i64>(k1, i64(m_clipRight) - srcX);
    if (k0 > k1)
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    for (i64 r = r0; r <= r1; ++r) {
        // Rows are read from the bottom: with srcY 10 and height 4, r = 0 reads row 13. A source
        // row outside the clip leaves its target row as it was.
        const i64 sy = i64(srcY) + height - 1 - r;
        if (sy >= m_clipTop && sy <= m_clipBottom)
            m_fn.copyRow(src, i32(srcX + k0), i32(sy), i32(k1 - k0 + 1), i32(dstX + k0), i32(dstY + r), t);
    }
}

void ContextDescriptor::CopyAreaCompressed(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                           const u8* const* runList, u32 listSize, const ContextDescriptor* mask,
                                           ContextDescriptor* target)
{
    CD* t = TargetOf(this, target);
    if (!t || !runList || !*runList || (mask && (mask->Depth() != 8 || !mask->Data())))
        return;
    if (!Prepare(this, t, Prep::Compressed))
        return;
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    // Columns and rows that clipping cut off at the left and top. Runs count from the unclipped
    // corner, so column c is read at srcX + c and written at a.dstX + c - offX: with srcX 0 and
    // dstX -5, offX is 5 and column 5 lands on 0.
    const i32 offX = a.srcX - srcX, offY = a.srcY - srcY;
    const BlendPixelFn blend = m_fn.blendPixel;
    const u32 bytes = Pixels::BytesOf(m_depth);
    // A run length of 0 covers the whole source width, m_width, even when only a part of it is
    // drawn.
    WalkRuns(*runList, listSize, offY, a.height, offX, a.width, m_width, [&](u32 kind, i32 r, i32 c0, i32 c1) {
        // Kinds 2 and 3 draw nothing. Kind 0 is copied as it is; kind 1 goes through the mask, or
        // is copied when there is none.
        if (kind >= 2)
            return;
        const i32 sy = a.srcY + r, ty = a.dstY + r;
        if (kind == 0 || !mask) {
            // Pixels of whole bytes are moved as one block; smaller depths share bytes, so they go
            // one at a time.
            if (bytes)
                std::memmove(t->PixelPtr(a.dstX + c0 - offX, ty), src->PixelPtr(srcX + c0, sy), size_t(c1 - c0) * bytes);
            else
                for (i32 c = c0; c < c1; ++c)
                    CopyOne(src, srcX + c, sy, t, a.dstX + c - offX, ty);
            return;
        }
        for (i32 c = c0; c < c1; ++c) {
            // The mask is read from the unclipped corner of the area, not with source coordinates,
            // so it belongs to the drawn part.
            const u32 m = mask->GetDirectPixel(c, offY + r);
            u8* d = t->PixelPtr(a.dstX + c - offX, ty);
            const u8* s = src->PixelPtr(srcX + c, sy);
            // Without a blend primitive the mask acts as a switch: any value but 0 copies the
            // pixel.
            if (blend)
                blend(d, s, m);
            else if (m)
                CopyOne(src, srcX + c, sy, t, a.dstX + c - offX, ty);
        }
    });
}

void ContextDescriptor::CopyAreaCompressedTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                                 const u8* const* runList, u32 listSize, u32 tint,
                                                 const ContextDescriptor* mask, ContextDescriptor* target)
{
    if (tint == 0xFFFFFFFF) {
        CopyAreaCompressed(srcX, srcY, width, height, dstX, dstY, runList, listSize, mask, target);
        return;
    }
    CD* t = TargetOf(this, target);
    if (!t || !runList || !*runList || (mask && (mask->Depth() != 8 || !mask->Data())))
        return;
    // The source is not converted here, since the pixels travel as colours.
    tArea a{srcX, srcY, width, height, dstX, dstY};
    if (!ClipArea(*this, *t, a))
        return;
    std::unique_ptr<CD> holder;
    const CD* src = Independent(this, t, holder);
    const i32 offX = a.srcX - srcX, offY = a.srcY - srcY;
    WalkRuns(*runList, listSize, offY, a.height, offX, a.width, m_width, [&](u32 kind, i32 r, i32 c0, i32 c1) {
        if (kind == 2)
            return;
        for (i32 c = c0; c < c1; ++c) {
            // The mask weighs kind 0 as well here; in CopyAreaCompressed only kind 1 uses it.
            // Without a mask the weight is full.
            const i32 alpha = mask ? static_cast<i32>(mask->GetDirectPixel(c, offY + r)) : 255;
            t->BlendPixel(a.dstX + c - offX, a.dstY + r, ModulateColors(src->GetPixel(srcX + c, a.srcY + r), tint), alpha);
        }
    });
}

void ContextDescriptor::FillThroughMask(i32 maskX, i32 maskY, i32 width, i32 height, i32 dstX, i32 dstY,
                                        u32 colour, ContextDescriptor* target)
{
    // This object is the mask, so it must be 8-bit; a null target does not fall back to it.
    if (!target || m_depth != 8 || !Drawable() || !target->Drawable())
        return;
    const u32 depth = target->Depth();
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return;
    tArea a{maskX, maskY, width, height, dstX, dstY};
    if (!ClipArea(*this, *target, a))
        return;
    const u32 native = target->ColorToNative(colour);
    // Depth 16 is 5-6-5 with red at bit 11 and a green mask of 63; depth 15 is 5-5-5 with red at
    // bit 10 and a green mask of 31.
    const u32 greenBits = depth == 16 ? 6 : 5, redShift = depth == 16 ? 11 : 10, gm = (1u << greenBits) - 1;
    // m = 255 gives c exactly and m = 0 gives d; a channel going from 0 to 31 at m = 128 becomes
    // 3968 / 255 = 15.
    auto mix = [](u32 c, u32 d, u32 m) { return (c * m + d * (255 - m)) / 255; };
    ForArea(a, [&](i32 mx, i32 my, i32 x, i32 y) {
        const u32 m = *PixelPtr(mx, my);
        u8* d = target->PixelPtr(x, y);
        if (depth >= 24) {
            // Only three bytes are mixed, so at depth 32 the fourth byte of the target stays.
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<u8>(mix((native >> (8 * k)) & 0xFF, d[k], m));
            return;
        }
        const u32 v = Pixels::Load16(d);
        const u32 r = mix((native >> redShift) & 0x1F, (v >> redShift) & 0x1F, m);
        const u32 g = mix((native >> 5) & gm, (v >> 5) & gm, m);
        const u32 b = mix(native & 0x1F, v & 0x1F, m);
        Pixels::Store16(d, r << redShift | g << 5 | b);
    });
}

void ContextDescriptor::CopyPixel(u8* dst, const u8* src) const
{
    // A format without this primitive leaves the destination unchanged; the two functions below do
    // the same.
    if (m_fn.copyPixel)
        m_fn.copyPixel(dst, src);
}

void ContextDescriptor::BlendPixelRaw(u8* dst, const u8* src, u32 alpha) const
{
    if (m_fn.blendPixel)
        m_fn.blendPixel(dst, src, alpha);
}

void ContextDescriptor::MaskCopyPixel(u8* dst, const u8* src, const u8* mask) const
{
    if (m_fn.maskCopyPixel)
        m_fn.maskCopyPixel(dst, src, mask);
}

} // namespace Kelb::Graphic
