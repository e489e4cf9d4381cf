// A texture of the software renderer: a CPU copy in its own pixel format plus the
// 0xAARRGGBB pixels the raster samples; a texture of 0xAARRGGBB pixels keeps them once, its
// own copy being what the raster samples.
#pragma once
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "backends/XTexture.h"

namespace SoftRender {

class SoftTexture : public XTexture {
public:
    SoftTexture() = default;
    ~SoftTexture() override = default;

    // Zero-filled texture; false for a bad size or a format the renderer cannot keep. Without
    // decode its pixels are left unset for an Upload of the whole texture, which must follow.
    bool Create(i32 width, i32 height, u32 format, bool decode = true);
    // Writes the image to (x, y), converted to the texture's format; paletted textures take
    // the image's palette.
    bool Upload(const Kelb::Graphic::ImageData& image, i32 x, i32 y);
    // Pixels whose RGB equal the key's become transparent in the sampled copy.
    void ApplyColourKey(u32 key);
    // Fills image with the texture's size, format, palette and pixels.
    bool Download(Kelb::Graphic::ImageData& image) const;
    void SetFileName(const char* path) { m_fileName = path ? path : ""; }

    const u32* Argb() const { return Shared() ? reinterpret_cast<const u32*>(m_store.Data()) : m_argb.data(); }
    // Changes with every change of the sampled pixels; no two textures' versions are ever the same.
    u64 Version() const { return m_version; }
    // The sampled pixels with their colour scaled by the grey level k (ScaleGreyTexels), made
    // when first asked for and again after the pixels change; the last two levels are kept.
    const u32* ScaledByGrey(u32 k) const;
    // Whether every sampled pixel of columns x0 to x1 and rows y0 to y1 (inside the texture)
    // is opaque.
    bool OpaqueWithin(i32 x0, i32 y0, i32 x1, i32 y1) const;
    const Kelb::Graphic::ImageData& Store() const { return m_store; }

private:
    void Refresh(i32 x, i32 y, i32 w, i32 h);
    // The pixels of the texture's own format are the sampled ones.
    bool Shared() const { return m_shared; }
    u32* SampledPixels() { return Shared() ? reinterpret_cast<u32*>(m_store.Data()) : m_argb.data(); }
    size_t SampledCount() const { return Argb() ? size_t(m_width) * size_t(m_height) : 0; }

    Kelb::Graphic::ImageData m_store;
    std::vector<u32> m_argb; // empty when shared
    bool m_shared = false;
    u64 m_version = 0;
    struct Scaled {
        u32 k = 256;
        u64 version = 0;
        std::vector<u32> texels;
    };
    mutable Scaled m_scaled[2];
    // The number of pixels that are not opaque above and left of each corner (a summed-area
    // table, (width + 1) x (height + 1)), of the pixels of version m_translucentVersion.
    mutable std::vector<u32> m_translucent;
    mutable u64 m_translucentVersion = 0;
};

} // namespace SoftRender
