/*
 * Keeps a texture's pixels in its own format, derives the pixels that are sampled, and answers
 * cached queries about them. Create fixes size and format and decides whether the stored bytes can
 * be sampled directly. Upload writes into the store and lets Refresh bring the sampled pixels up
 * to date. Successful changes end with a number from NextVersion, which ScaledByGrey and
 * OpaqueWithin compare with the number saved beside their cached results to decide whether to
 * rebuild them. Create has to succeed before the other methods have pixels to work on.
 */
#include "backends/softrender/SoftTexture.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "backends/softrender/Pixels.h"
#include "backends/softrender/Raster.h"
#include "foundation/DebugLog.h"

using namespace Kelb::Graphic;

namespace SoftRender {

namespace {
// At this side a texture of four bytes per pixel takes 8192 * 8192 * 4 = 268435456 bytes, which
// still fits an i32.
constexpr i32 kMaxSide = 8192;

// The first number handed out is 1, so a cache whose version is still 0 never matches a created
// texture. The counter is atomic, so textures changed on different threads still get different
// numbers.
u64 NextVersion()
{
    static std::atomic<u64> last{0};
    return ++last;
}
} // namespace

bool SoftTexture::Create(i32 width, i32 height, u32 format, bool decode)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !CanDecode(format)) return false;
    // Without decode the whole texture is uploaded next: its pixels are not cleared first.
    if (!(decode ? m_store.CreateData(width, height, format, 0) : m_store.CreateUnfilled(width, height, format, 0)))
        return false;
    m_format = format;
    m_width = width;
    m_height = height;
    // 0xAARRGGBB in memory as the raster reads it: one copy serves both.
    m_shared = format == Kelb::Graphic::IF_A8R8G8B8 && std::endian::native == std::endian::little &&
               m_store.Pitch() == width * 4;
    // The swap with an empty vector releases the memory of an earlier, unshared use; clear() would
    // keep the capacity.
    if (m_shared) std::vector<u32>().swap(m_argb);
    else m_argb.assign(size_t(width) * size_t(height), 0);
    // Needed even without decode: a texture created again must not match caches built from its
    // former pixels.
    m_version = NextVersion();
    if (decode) Refresh(0, 0, width, height);
    return true;
}

bool SoftTexture::Upload(const ImageData& image, i32 x, i32 y)
{
    if (!image.Data() || image.Width() <= 0 || image.Height() <= 0) return false;
    // The image is clipped at the right and bottom edges: 32 columns placed at x = 48 of a 64 wide
    // texture leave w = 16. A negative position is refused, not clipped.
    const i32 w = std::min(image.Width(), m_width - x);
    const i32 h = std::min(image.Height(), m_height - y);
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return false;
    const u32 fmt = m_store.ImageFormat();
    if (image.ImageFormat() == fmt) {
        // Same format: the bytes as they are, the palette with them.
        const i64 lineBits = i64(ImageFormatBitsPerPixel(fmt) == 15 ? 16 : ImageFormatBitsPerPixel(fmt));
        // Rows can be copied as bytes when the first pixel starts on a byte boundary and the last
        // one ends on a boundary or at the texture's edge. With 4 bits per pixel, x = 2 and w = 6
        // qualify (bits 8 to 31), while x = 1 starts at bit 4 and does not.
        const bool wholeBytes = (x * lineBits) % 8 == 0 && ((i64(w) * lineBits) % 8 == 0 || x + w == m_width);
        if (wholeBytes) {
            for (i32 row = 0; row < h; ++row) {
                const u8* src = image.Data() + size_t(row) * size_t(image.Pitch());
                u8* dst = m_store.Data() + size_t(y + row) * size_t(m_store.Pitch()) + size_t(x * lineBits / 8);
                std::memcpy(dst, src, size_t((i64(w) * lineBits + 7) / 8));
            }
            if (image.HasPalette()) m_store.SetPalette(image.GetPalette());
            m_store.SetColorKey(image.ColorKey());
            // The whole texture, not just the rectangle: a new palette or colour key can change
            // how pixels outside it decode.
            Refresh(0, 0, m_width, m_height);
            return true;
        }
    }
    if (!CanEncode(fmt)) {
        // A paletted texture takes only paletted images of its own format.
        DebugLog("SoftRenderer: cannot upload format %u into a texture of format %u", image.ImageFormat(), fmt);
        return false;
    }
    std::vector<u32> row(static_cast<size_t>(w));
    for (i32 r = 0; r < h; ++r) {
        if (!DecodeRow(image, r, 0, w, row.data())) {
            DebugLog("SoftRenderer: cannot read image format %u", image.ImageFormat());
            return false;
        }
        EncodeRow(m_store, y + r, x, w, row.data());
    }
    Refresh(x, y, w, h);
    return true;
}

// Clears the alpha of matching pixels and keeps their colour: key 0xFF00FF turns 0xFFFF00FF into
// 0x00FF00FF. It works on the pixels present now, so it belongs after an Upload, which writes
// fresh alpha. When the pixels are shared, the store itself changes and Download returns the
// cleared alpha too.
void SoftTexture::ApplyColourKey(u32 key)
{
    key &= 0xFFFFFF;
    u32* pixels = SampledPixels();
    for (size_t i = 0, n = SampledCount(); i < n; ++i)
        if ((pixels[i] & 0xFFFFFF) == key) pixels[i] &= 0xFFFFFF;
    m_version = NextVersion();
}

bool SoftTexture::Download(ImageData& image) const
{
    if (!image.CreateData(m_width, m_height, m_store.ImageFormat(), 0)) return false;
    const size_t line = size_t(m_store.LineSize());
    // Row by row, because the two images may pad their lines differently; LineSize leaves the
    // padding out.
    for (i32 r = 0; r < m_height; ++r)
        std::memcpy(image.Data() + size_t(r) * size_t(image.Pitch()),
                    m_store.Data() + size_t(r) * size_t(m_store.Pitch()), line);
    if (m_store.HasPalette()) image.SetPalette(m_store.GetPalette());
    image.SetColorKey(m_store.ColorKey());
    return true;
}

// The pointer refers to one of the two cache slots and holds until that slot is rebuilt. An unused
// slot has k = 256, which the range check keeps from ever matching.
const u32* SoftTexture::ScaledByGrey(u32 k) const
{
    if (k > 255 || SampledCount() == 0) return nullptr;
    for (Scaled& s : m_scaled)
        if (s.k == k && s.version == m_version) return s.texels.data();
    // The older of the two gives way.
    Scaled& s = m_scaled[0].version <= m_scaled[1].version ? m_scaled[0] : m_scaled[1];
    s.texels.resize(SampledCount());
    ScaleGreyTexels(Argb(), SampledCount(), k, s.texels.data());
    s.k = k;
    s.version = m_version;
    return s.texels.data();
}

bool SoftTexture::OpaqueWithin(i32 x0, i32 y0, i32 x1, i32 y1) const
{
    if (SampledCount() == 0 || x0 < 0 || y0 < 0 || x1 >= m_width || y1 >= m_height || x0 > x1 || y0 > y1) return false;
    const size_t stride = size_t(m_width) + 1;
    if (m_translucent.empty() || m_translucentVersion != m_version) {
        m_translucent.assign(stride * (size_t(m_height) + 1), 0);
        for (i32 y = 0; y < m_height; ++y) {
            u32 row = 0;
            for (i32 x = 0; x < m_width; ++x) {
                // Counts the pixels of this row so far whose alpha is below 255; adding the table
                // entry above gives the count for the whole rectangle up to the corner.
                row += (Argb()[size_t(y) * size_t(m_width) + size_t(x)] >> 24) != 255;
                m_translucent[size_t(y + 1) * stride + size_t(x + 1)] = m_translucent[size_t(y) * stride + size_t(x + 1)] + row;
            }
        }
        m_translucentVersion = m_version;
    }
    auto at = [&](i32 x, i32 y) { return m_translucent[size_t(y) * stride + size_t(x)]; };
    // Four lookups give the count inside the rectangle, whatever its size. In a 2 x 2 texture
    // whose pixel (1, 0) alone is translucent, asking for (1, 1) gives 1 - 0 - 1 + 0 = 0, so that
    // pixel is opaque.
    return at(x1 + 1, y1 + 1) - at(x0, y1 + 1) - at(x1 + 1, y0) + at(x0, y0) == 0;
}

// Decodes the given rectangle from the store into m_argb. Shared pixels need no decoding, but the
// version still has to move on so that the caches are rebuilt.
void SoftTexture::Refresh(i32 x, i32 y, i32 w, i32 h)
{
    if (!Shared())
        for (i32 r = y; r < y + h; ++r) DecodeRow(m_store, r, x, w, m_argb.data() + size_t(r) * m_width + x);
    m_version = NextVersion();
}

} // namespace SoftRender
