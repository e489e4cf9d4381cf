// Context views on images and images cut out of a context.
#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/Image.h"
#include "Common/Grafik/PixelAccess.h"

#include <algorithm>
#include <cstring>

namespace Kelb::Graphic {

namespace {

// Points a drawing context at an image's pixels without copying them, and in the other direction
// copies a rectangle of the context into a new image. Both ways of making a view record size and
// depth first, then let SetupDepth choose the drawing routines. Since the view holds only a
// pointer, drawing changes the image itself, and the pixels must outlive the view.
constexpr i32 kMaxImageSide = 0xFFFF;

} // namespace

bool ContextDescriptor::AttachToImage(Image* image, Palette* palette)
{
    if (!image)
        return false;
    ClearView();
    m_hidden = 0;
    m_pixels = image->GetData();
    m_width = image->Width();
    m_height = image->Height();
    m_depth = image->Depth();
    m_palette.Clear();
    ResetClip();
    if (palette && m_depth <= 8)
        m_palette = *palette;
    m_format = DepthToImageFormat(m_depth);
    // SetupDepth works from m_depth and m_width, so both must be set by now.
    SetupDepth();
    if (image->CompressList())
        m_colourKey = image->ColorKeyRGB(nullptr);
    return true;
}

ContextDescriptor::ContextDescriptor(Image* image, i32 x, i32 y, i32 width, i32 height, Palette* palette)
{
    if (!image || !image->GetData())
        return;
    const i32 iw = image->Width(), ih = image->Height();
    const u32 depth = image->Depth();
    const u32 bytes = Pixels::BytesOf(depth);
    if (!bytes)
        x = 0; // sub-byte rows start at their first pixel
    // Zero asks for the full image side, cut below to what remains: x 30 and width 0 on a
    // 100-pixel-wide image give 70 columns.
    if (width == 0)
        width = iw;
    if (height == 0)
        height = ih;
    // The view never reaches beyond the image.
    if (x < 0 || y < 0 || x >= iw || y >= ih || width < 0 || height < 0)
        return;
    width = std::min(width, iw - x);
    height = std::min(height, ih - y);
    const i32 line = static_cast<i32>(image->GetLineSize());
    m_hidden = 0;
    m_ownsPixels = 0;
    m_pixels = image->GetData() + i64(y) * line + i64(x) * bytes;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_format = DepthToImageFormat(depth);
    ResetClip();
    SetupDepth();
    // SetupDepth has just set the pitch for the view's own width, but its rows lie a full image
    // line apart, so this must come afterwards.
    m_pitch = line;
    if (palette && depth <= 8)
        m_palette = *palette;
    if (image->CompressList())
        m_colourKey = image->ColorKeyRGB(nullptr);
}

Image* ContextDescriptor::ToImage() const
{
    return ExtractImage(0, 0, m_width, m_height);
}

Image* ContextDescriptor::ExtractImage(i32 x, i32 y, i32 width, i32 height) const
{
    if (!m_pixels || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        !Pixels::Known(m_depth))
        return nullptr;
    // The casts are why the sides are limited to 0xFFFF: 65536 would become 0. Nothing here keeps
    // the image, so deleting it falls to the caller.
    Image* image = new Image(static_cast<u16>(width), static_cast<u16>(height), static_cast<u8>(m_depth), 0, 0);
    u8* out = image->GetData();
    if (!out)
        return image;
    const i64 line = image->GetLineSize();
    // Only stored pixels are copied. With x -5, width 20 and m_storedLeft 0, column 0 of the
    // context lands in column 5 of the image.
    const i64 x0 = std::max<i64>(x, m_storedLeft), x1 = std::min<i64>(i64(x) + width, m_width);
    const i64 y0 = std::max<i64>(y, m_storedTop), y1 = std::min<i64>(i64(y) + height, m_height);
    const u32 bytes = Pixels::BytesOf(m_depth);
    for (i64 row = y0; row < y1; ++row) {
        const u8* from = Row(static_cast<i32>(row));
        u8* to = out + (row - y) * line;
        if (bytes) {
            if (x1 > x0)
                std::memcpy(to + (x0 - x) * bytes, from + x0 * bytes, size_t(x1 - x0) * bytes);
            continue;
        }
        for (i64 col = x0; col < x1; ++col)
            Pixels::Write(to, col - x, m_depth, Pixels::Read(from, col, m_depth));
    }
    return image;
}

} // namespace Kelb::Graphic
