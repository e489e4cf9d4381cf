// Drawing context: a pixel buffer with a bit depth, a clip rectangle and per-depth routines.
#pragma once
#include "Common/Grafik/ImageData.h"

#include <cstdint>

namespace Kelb::Graphic {

class GFXPage;
class Image;
class ContextDescriptor;

// Routines of the per-depth table. Area routines get coordinates already clipped unless noted.
using PutPixelFn = void (*)(ContextDescriptor* ctx, i32 x, i32 y, u32 native);
using HLineFn = void (*)(ContextDescriptor* ctx, i32 x1, i32 x2, i32 y, u32 colour);
using GetPixelFn = u32 (*)(const ContextDescriptor* ctx, i32 x, i32 y);
using CopyPixelFn = void (*)(u8* dst, const u8* src);
using BlendPixelFn = void (*)(u8* dst, const u8* src, u32 alpha);
using MaskCopyPixelFn = void (*)(u8* dst, const u8* src, const u8* mask);
// Unclipped: clips itself.
using BlendAreaFn = void (*)(ContextDescriptor* src, i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX,
                             i32 dstY, u32 alpha, ContextDescriptor* target);
using MaskBlendAreaFn = void (*)(const ContextDescriptor* src, i32 srcX, i32 srcY, i32 width, i32 height,
                                 i32 dstX, i32 dstY, u32 alpha, const ContextDescriptor* mask,
                                 ContextDescriptor* target);
// Unclipped: clips to the target.
using ScaledMaskBlendFn = void (*)(const ContextDescriptor* src, i32 srcW, i32 srcH, i32 dstX, i32 dstY,
                                   i32 dstW, i32 dstH, u32 alpha, const ContextDescriptor* mask,
                                   ContextDescriptor* target);
using KeyedBlendAreaFn = void (*)(const ContextDescriptor* src, i32 srcX, i32 srcY, i32 width, i32 height,
                                  i32 dstX, i32 dstY, u32 alpha, u32 key, ContextDescriptor* target);
using BlendRectFn = void (*)(ContextDescriptor* ctx, i32 x, i32 y, i32 width, i32 height, u32 colour, u32 alpha);
using CopyRowFn = void (*)(const ContextDescriptor* src, i32 srcX, i32 srcY, i32 count, i32 dstX, i32 dstY,
                           ContextDescriptor* target);
using KeyedCopyRowFn = void (*)(const ContextDescriptor* src, i32 srcX, i32 srcY, i32 count, i32 dstX,
                                i32 dstY, u32 nativeKey, ContextDescriptor* target);

struct tPrimitives {
    PutPixelFn putPixel = nullptr;
    HLineFn hLine = nullptr;
    GetPixelFn getPixel = nullptr;
    CopyPixelFn copyPixel = nullptr;
    BlendPixelFn blendPixel = nullptr;
    MaskCopyPixelFn maskCopyPixel = nullptr;
    BlendAreaFn blendArea = nullptr;
    MaskBlendAreaFn maskBlendArea = nullptr;
    ScaledMaskBlendFn scaledMaskBlend = nullptr;
    KeyedBlendAreaFn keyedBlendArea = nullptr;
    BlendRectFn blendRect = nullptr;
    CopyRowFn copyRow = nullptr;
    KeyedCopyRowFn keyedCopyRow = nullptr;
};

class ContextDescriptor : public ImageData {
public:
    ContextDescriptor();
    // Deep copy of any pixel buffer.
    ContextDescriptor(const ImageData& source);
    ContextDescriptor(const ContextDescriptor& source);
    ContextDescriptor(GFXPage* page, Palette* palette);
    ContextDescriptor(Image* image, Palette* palette);
    // View on a sub-rectangle of an image (width, height 0: the image's).
    ContextDescriptor(Image* image, i32 x, i32 y, i32 width, i32 height, Palette* palette);
    ContextDescriptor& operator=(const ContextDescriptor& other);
    ~ContextDescriptor() override;

    void AttachData(i32 width, i32 height, i32 pitch, u32 format, u8* pixels) override;
    bool CreateData(i32 width, i32 height, u32 format, i32 pitch) override;
    // Views; the context never owns these pixels.
    virtual bool AttachToImage(Image* image, Palette* palette);
    virtual bool AttachToPage(GFXPage* page, Palette* palette);

    // Depth and format.
    void SetupDepth();
    bool ConvertSelfTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                       u32 replacement) override;
    bool ConvertSelfToDepth(u32 depth, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width, i32 height,
                            u32 replacement);
    // New context (caller owns) converted from this one, or null.
    ContextDescriptor* ConvertTo(u32 format, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width,
                                 i32 height, u32 replacement) const;
    ContextDescriptor* ConvertToDepth(u32 depth, i32 pitch, u8 useKey, u32 key, i32 x, i32 y, i32 width,
                                      i32 height, u32 replacement) const;
    void Reset();

    u32 Depth() const { return m_depth; }
    u8 IsHidden() const { return m_hidden; }
    const tPrimitives& Primitives() const { return m_fn; }
    i32 ClipLeft() const { return m_clipLeft; }
    i32 ClipTop() const { return m_clipTop; }
    i32 ClipRight() const { return m_clipRight; }
    i32 ClipBottom() const { return m_clipBottom; }
    void SetClipRect(i32 left, i32 top, i32 right, i32 bottom);
    bool InClip(i32 x, i32 y) const
    {
        return x >= m_clipLeft && x <= m_clipRight && y >= m_clipTop && y <= m_clipBottom;
    }
    // The pixels held in memory: a page view whose origin lies left of or above the page starts
    // with columns and rows that are not on the page.
    bool InBuffer(i32 x, i32 y) const
    {
        return x >= m_storedLeft && y >= m_storedTop && x < m_width && y < m_height;
    }
    i32 StoredLeft() const { return m_storedLeft; }
    i32 StoredTop() const { return m_storedTop; }
    // Start of pixel (x, y) for depths of 8 bits and more; start of its byte below.
    u8* PixelPtr(i32 x, i32 y);
    const u8* PixelPtr(i32 x, i32 y) const;
    // Row y, addressed so that column x of it is pixel (x, y); only stored columns may be touched.
    u8* Row(i32 y) { return const_cast<u8*>(static_cast<const ContextDescriptor*>(this)->Row(y)); }
    const u8* Row(i32 y) const
    {
        if (!m_shiftBytes && !m_storedTop)
            return m_pixels + i64(y) * m_pitch;
        // m_pixels holds the first stored pixel; the row's column 0 may lie before the buffer,
        // so that address is formed as a number, never by stepping a pointer outside.
        return reinterpret_cast<const u8*>(reinterpret_cast<std::uintptr_t>(m_pixels) +
                                           std::uintptr_t(i64(y - m_storedTop) * m_pitch - m_shiftBytes));
    }

    // Pixels (packed 0xAARRGGBB colours unless native).
    void PutPixel(i32 x, i32 y, u32 colour);
    void PutPixelUnclipped(i32 x, i32 y, u32 colour);
    u32 GetPixel(i32 x, i32 y) const;
    void BlendPixel(i32 x, i32 y, u32 colour, i32 alpha);
    u32 GetDirectPixel(i32 x, i32 y) const;
    void PutDirectPixel(i32 x, i32 y, u32 value);
    u32 ColorToNative(u32 colour) const;
    u32 ColorToIndex(u32 colour) const;

    // Images out of the context (the caller owns them).
    Image* ToImage() const;
    Image* ExtractImage(i32 x, i32 y, i32 width, i32 height) const;

    // Area operations: called on the source, target null = the source itself.
    void CopyArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, ContextDescriptor* target);
    void CopyLine(i32 srcX, i32 srcY, i32 count, i32 dstX, i32 dstY, ContextDescriptor* target);
    void KeyedCopyArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 key,
                       ContextDescriptor* target);
    void CopyAreaBlendAlpha(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                            ContextDescriptor* target);
    void CopyAreaTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 tint,
                        ContextDescriptor* target);
    void CopyAreaAdditive(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                          ContextDescriptor* target);
    void CopyAreaAdditiveKeyed(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 key,
                               ContextDescriptor* target);
    void CopyAreaAdditiveKeyedTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 key,
                                     ContextDescriptor* target, u32 tint);
    void BlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                   ContextDescriptor* target);
    void MaskBlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                       const ContextDescriptor* mask, ContextDescriptor* target);
    void MaskBlendAreaTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha,
                             u32 tint, const ContextDescriptor* mask, ContextDescriptor* target);
    void KeyedBlendArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, u32 alpha, u32 key,
                        ContextDescriptor* target);
    void ScaleArea(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, ContextDescriptor* target);
    void ScaleAreaKeyed(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, u32 key,
                        ContextDescriptor* target);
    // Alpha 0..32.
    void ScaledMaskBlend(i32 srcW, i32 srcH, i32 dstX, i32 dstY, i32 dstW, i32 dstH, u32 alpha,
                         const ContextDescriptor* mask, ContextDescriptor* target);
    void RotateArea(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, ContextDescriptor* target);
    void RotateAreaKeyed(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey,
                         ContextDescriptor* target);
    void RotateAreaBlend(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha, ContextDescriptor* target);
    void RotateAreaAdditiveKeyed(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey,
                                 ContextDescriptor* target);
    void RotateAreaAdditiveKeyedTinted(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 nativeKey,
                                       u32 tint, ContextDescriptor* target);
    void RotateMaskBlend(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha,
                         const ContextDescriptor* mask, ContextDescriptor* target);
    void RotateMaskBlendTinted(i32 cx, i32 cy, f32 angle, f32 scaleX, f32 scaleY, u32 alpha, u32 tint,
                               const ContextDescriptor* mask, ContextDescriptor* target);
    void MirrorArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, ContextDescriptor* target);
    void FlipArea(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY, ContextDescriptor* target);
    // Run list: per row a u16 byte count and run bytes (bits 5-0 length, 0 = the whole width;
    // bits 7-6 kind: 00 copy, 01 blend through the mask, 1x skip). listSize bounds the reads.
    void CopyAreaCompressed(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                            const u8* const* runList, u32 listSize, const ContextDescriptor* mask,
                            ContextDescriptor* target);
    void CopyAreaCompressedTinted(i32 srcX, i32 srcY, i32 width, i32 height, i32 dstX, i32 dstY,
                                  const u8* const* runList, u32 listSize, u32 tint,
                                  const ContextDescriptor* mask, ContextDescriptor* target);
    // Called on an 8-bit mask: paints the colour into the target with the mask as alpha.
    void FillThroughMask(i32 maskX, i32 maskY, i32 width, i32 height, i32 dstX, i32 dstY, u32 colour,
                         ContextDescriptor* target);

    // Single table entries.
    void CopyPixel(u8* dst, const u8* src) const;
    void BlendPixelRaw(u8* dst, const u8* src, u32 alpha) const;
    void MaskCopyPixel(u8* dst, const u8* src, const u8* mask) const;
    void KeyedCopyRow(i32 srcX, i32 srcY, i32 count, i32 dstX, i32 dstY, u32 nativeKey,
                      ContextDescriptor* target);

    // Shapes (packed colours, clipped).
    void HLine(i32 x1, i32 x2, i32 y, u32 colour);
    void Box(i32 x, i32 y, i32 width, i32 height, u32 colour);
    void Rectangle(i32 x, i32 y, i32 width, i32 height, u32 colour);
    void Line(i32 x1, i32 y1, i32 x2, i32 y2, u32 colour);
    void LineAA(i32 x1, i32 y1, i32 x2, i32 y2, u32 colour);
    void Circle(i32 cx, i32 cy, i32 radius, u32 colour);
    void Ellipse(i32 cx, i32 cy, i32 rx, i32 ry, u32 colour);
    void FilledCircle(i32 cx, i32 cy, i32 radius, u32 colour);
    void FilledEllipse(i32 cx, i32 cy, i32 rx, i32 ry, u32 colour);
    void BlendRect(i32 x, i32 y, i32 width, i32 height, u32 colour, u32 alpha);
    bool ReplaceColor(u32 from, u32 to);

    // Clipped area: the rectangle cut to the source's and the target's clip rectangles.
    struct tArea {
        i32 srcX, srcY, width, height, dstX, dstY;
    };
    static bool ClipArea(const ContextDescriptor& src, const ContextDescriptor& dst, tArea& area);
    // True when the two contexts' pixel buffers share memory.
    bool SharesPixels(const ContextDescriptor& other) const;
    bool Drawable() const { return m_pixels && !m_hidden; }
    // Converts this context in place to the target's format (nothing when they match); false when
    // the conversion fails.
    bool MatchFormat(const ContextDescriptor& target);

private:
    void ClearView();
    void ResetClip();
    void SpanClipped(i32 x1, i32 x2, i32 y, u32 colour);
    void CopyImage(const ImageData& source);
    void CopyStored(const ContextDescriptor& source);
    bool Shifted() const { return m_storedLeft != 0 || m_storedTop != 0; }

    u8 m_hidden = 1;
    u32 m_depth = 0;
    i32 m_clipLeft = 0;
    i32 m_clipTop = 0;
    i32 m_clipRight = 0;
    i32 m_clipBottom = 0;
    i32 m_storedLeft = 0;
    i32 m_storedTop = 0;
    i64 m_shiftBytes = 0; // bytes of the m_storedLeft columns before m_pixels
    tPrimitives m_fn;
};

} // namespace Kelb::Graphic

using Kelb::Graphic::ContextDescriptor;
