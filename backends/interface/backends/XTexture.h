// A texture owned by the renderer that created it; callers read its format and size.
#pragma once
#include "foundation/String.h"

class XTexture {
public:
    XTexture(const XTexture&) = delete;
    XTexture& operator=(const XTexture&) = delete;

    // Kelb::Graphic::eImageFormat of the stored pixels.
    u32 ImageFormat() const { return m_format; }
    // Size of the texture itself, which may be larger than asked for.
    i32 Width() const { return m_width; }
    i32 Height() const { return m_height; }
    // The path the texture was loaded from; empty for a texture made from pixels.
    const Kelb::String& FileName() const { return m_fileName; }

protected:
    XTexture() = default;
    // Destroyed only through XRenderer::DestroyTexture.
    virtual ~XTexture() = default;

    u32 m_format = 0;
    i32 m_width = 0;
    i32 m_height = 0;
    Kelb::String m_fileName;
};
