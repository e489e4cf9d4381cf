/*
 * Shows one large image as a grid of smaller textures placed edge to edge. Create works out the
 * grid and makes the textures, CopyImage cuts out and uploads the pixels, and Display draws the
 * tiles. The three share one index rule, row + column * rows, so their loops have to agree.
 * Textures are made and destroyed through the stored renderer, so they must be released before
 * that pointer is dropped.
 */
#include "math/render/HugeTexture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Common/Grafik/ImageFormatManager.h"

using namespace Kelb::Graphic;

namespace {

// Copies w x h pixels from (sx, sy) of src to (0, 0) of dst (same format).
void CopyRect(const ImageData& src, i32 sx, i32 sy, i32 w, i32 h, ImageData& dst)
{
    // 15-bit pixels fill two bytes, so they are copied as 16-bit ones; offsets counted in 15 bits
    // would drift along the row.
    const u32 bits = ImageFormatBitsPerPixel(src.ImageFormat()) == 15 ? 16 : ImageFormatBitsPerPixel(src.ImageFormat());
    if (bits == 0) return;
    for (i32 y = 0; y < h; ++y) {
        const u8* s = src.Data() + size_t(sy + y) * size_t(src.Pitch());
        u8* d = dst.Data() + size_t(y) * size_t(dst.Pitch());
        if (bits % 8 == 0) {
            // Pixels of whole bytes go one row at a time: at 24 bits, sx = 256 starts 768 bytes
            // into the row.
            std::memcpy(d, s + size_t(sx) * bits / 8, size_t(w) * bits / 8);
            continue;
        }
        // Packed indices, leftmost pixel in the high bits.
        const u32 mask = (1u << bits) - 1;
        for (i32 x = 0; x < w; ++x) {
            const u32 from = u32(sx + x) * bits, to = u32(x) * bits;
            // At 4 bits, source pixel 5 has from = 20: byte 2, shift 8 - 4 - 4 = 0, the low half
            // of the byte.
            const u32 v = (s[from >> 3] >> (8 - bits - (from & 7))) & mask;
            const u32 shift = 8 - bits - (to & 7);
            // Replaces the target pixel's bits only, because its neighbours share the byte.
            d[to >> 3] = u8((d[to >> 3] & ~(mask << shift)) | (v << shift));
        }
    }
}

} // namespace

XHugeTexture::XHugeTexture(XRenderer* renderer, Producer* producer) { SetRenderer(renderer, producer); }

XHugeTexture::~XHugeTexture()
{
    ReleaseTextures();
    if (m_producer) m_producer->RemoveListener(this);
}

void XHugeTexture::SetRenderer(XRenderer* renderer, Producer* producer)
{
    if (m_producer) m_producer->RemoveListener(this);
    m_renderer = renderer;
    m_producer = producer;
    if (m_producer) m_producer->AddListener(this);
}

i32 XHugeTexture::PartWidth(const ImageData& image, i32 column) const
{
    // The last column takes the remainder: a 600 pixel wide image in parts of 256 gives 256, 256
    // and 88. A column beyond the image gives zero or less, which CopyImage skips.
    return std::min(m_partWidth, image.Width() - column * m_partWidth);
}

i32 XHugeTexture::PartHeight(const ImageData& image, i32 row) const
{
    return std::min(m_partHeight, image.Height() - row * m_partHeight);
}

bool XHugeTexture::Load(const char* path, i32 partWidth, i32 partHeight)
{
    if (!m_renderer || !path) return false;
    std::unique_ptr<ImageData> image(ImageFormatManager::Instance()->Load(Kelb::String(path), nullptr));
    if (!image) return false;
    m_fileName = Kelb::String(path);
    return Create(image.get(), partWidth, partHeight);
}

bool XHugeTexture::Create(const ImageData* image, i32 partWidth, i32 partHeight)
{
    if (!m_renderer) return false;
    m_fileName.Clear();
    // Parts of an earlier cut would be lost otherwise.
    if (!m_parts.empty()) ReleaseTextures();
    // The old parts are gone by now, so a refused image leaves no parts at all.
    if (!image || image->Width() <= 0 || image->Height() <= 0 || partWidth <= 0 || partHeight <= 0) return false;
    m_partWidth = partWidth;
    m_partHeight = partHeight;
    // Rounds up without an extra empty column: with parts of 256, width 600 gives 599 / 256 + 1 =
    // 3 and width 512 gives 2.
    m_columns = (image->Width() - 1) / partWidth + 1;
    m_rows = (image->Height() - 1) / partHeight + 1;
    for (i32 i = 0; i < m_columns; ++i)
        for (i32 j = 0; j < m_rows; ++j) {
            const i32 w = PartWidth(*image, i), h = PartHeight(*image, j);
            XTexture* texture = m_renderer->CreateTexture(w, h, image->ImageFormat(), 0, 0);
            // All or nothing: one failed texture also releases those already made.
            if (!texture) {
                ReleaseTextures();
                return false;
            }
            m_parts.push_back({texture, w, h, 0, 0, 0});
        }
    CopyImage(image);
    return true;
}

bool XHugeTexture::CopyImage(const ImageData* image)
{
    if (!m_renderer || !image || !image->Data()) return false;
    for (i32 i = 0; i < m_columns; ++i)
        for (i32 j = 0; j < m_rows; ++j) {
            const size_t index = size_t(j) + size_t(i) * size_t(m_rows);
            if (index >= m_parts.size()) return false;
            XTexture* texture = m_parts[index].Texture;
            // Limits the copy to what both the image and the texture hold, should the sizes differ
            // after all.
            const i32 w = std::min(PartWidth(*image, i), texture->Width());
            const i32 h = std::min(PartHeight(*image, j), texture->Height());
            if (w <= 0 || h <= 0) continue;
            ImageData part;
            // The part has the texture's full size and the image's own format, which CopyRect
            // needs as it copies bits without converting them.
            if (!part.CreateData(texture->Width(), texture->Height(), image->ImageFormat(), 0)) return false;
            // Paletted parts keep the image's palette.
            if (image->HasPalette()) part.SetPalette(image->GetPalette());
            part.SetColorKey(image->ColorKey());
            CopyRect(*image, i * m_partWidth, j * m_partHeight, w, h, part);
            m_renderer->CopyImageToTexture(texture, &part, 0, 0);
        }
    return true;
}

void XHugeTexture::Display(XRenderer* renderer, i32 x, i32 y, u32 colour)
{
    if (!renderer) return;
    for (i32 i = 0; i < m_columns; ++i)
        for (i32 j = 0; j < m_rows; ++j) {
            const size_t index = size_t(j) + size_t(i) * size_t(m_rows);
            // The column and row counts outlive ReleaseTextures, so this test is what keeps a
            // released grid from being drawn.
            if (index >= m_parts.size()) continue;
            renderer->RenderSection(x + i * m_partWidth, y + j * m_partHeight, &m_parts[index], colour, -1, -1, -1, 0);
        }
}

void XHugeTexture::ReleaseTextures()
{
    if (!m_renderer) return;
    for (XTextureSection& part : m_parts) m_renderer->DestroyTexture(part.Texture);
    m_parts.clear();
}

bool XHugeTexture::ProcessEvent(const Kelb::Gamebase::tXFrameEvent& event)
{
    switch (event.type) {
    case Kelb::Gamebase::tXFrameEvent::kSizeChanged:
        return true;
    case Kelb::Gamebase::tXFrameEvent::kShuttingDown:
        // Has to run before the renderer is forgotten, since ReleaseTextures does nothing without
        // one.
        ReleaseTextures();
        // The producer is delivering this very event: it is not left here.
        m_renderer = nullptr;
        m_producer = nullptr;
        return false;
    default:
        return false;
    }
}
