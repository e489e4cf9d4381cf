// The renderer back end as the engine calls it. A renderer library exports
// "GetInterface" (no arguments), which returns its one XRenderer.
//
// Every operation may be called before Initialize and after Release: then it
// does nothing, BeginScene answers false and queries answer zero or null.
#pragma once
#include <list>

#include "backends/BackEndKind.h"
#include "backends/XDisplayMode.h"
#include "backends/XFont.h"
#include "backends/XTexture.h"
#include "backends/XTextureSection.h"
#include "backends/XViewport.h"
#include "foundation/Service.h"
#include "math/Matrix.h"
#include "math/Vector.h"

namespace Kelb::Graphic {
class ImageData;
}

// The window handle of the window layer.
struct HWND__;
using HWND = HWND__*;

// A list of rectangles for Present (the engine always passes null).
using XRectList = std::list<tRect>;

// The material record of SetMaterial (20 bytes).
struct XMaterial {
    u32 Diffuse = 0;
    u32 Ambient = 0;
    u32 Specular = 0;
    u32 Emissive = 0;
    f32 Power = 0.0f;
};
static_assert(sizeof(XMaterial) == 20);

// Style of RenderText3D: scale in x and y, the rest reserved.
struct XTextStyle {
    f32 ScaleX = 1.0f;
    f32 ScaleY = 1.0f;
    u32 Reserved[4] = {0, 0, 0, 0};
};

class XRenderer : public Kelb::IService {
public:
    // Transform types.
    enum : u32 { kWorld = 0, kProjection = 1, kView = 2 };
    // Blend modes: 1 opaque, 2 colour alpha, 3 texture alpha, 4 translucent untextured,
    // 6 texture and colour alpha.
    enum : u32 { kBlendOpaque = 1, kBlendColourAlpha = 2, kBlendTextureAlpha = 3, kBlendTranslucent = 4,
                 kBlendModulateAlpha = 6 };
    // Render states this renderer gives a meaning to (others are accepted and kept).
    enum : u32 {
        kStateColourOp = 7,      // value 14: flat vertex colour over texel alpha; 12: texel times colour
        kColourOpModulate = 12,
        kColourOpFlat = 14,
    };
    // Clear targets.
    enum : u32 { kClearColour = 1 };

    // window: the window to draw into; null looks up the application's main window.
    virtual bool Initialize(i32 width, i32 height, i32 bitsPerPixel, HWND window,
                            Kelb::IEnvironment* environment) = 0;
    virtual void Release() = 0;
    virtual void ShutDown() = 0;
    // The window's client size changed.
    virtual void OnResize() = 0;
    // False: the frame is skipped.
    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;
    // Shows the frame in the output rectangle of the window; both lists may be null.
    virtual void Present(const XRectList* sourceRects, const XRectList* destRects) = 0;
    virtual bool SetMode(const XDisplayMode* mode) = 0;
    // Switches between window and full screen; returns the new full-screen state.
    virtual bool ToggleFullscreen() = 0;
    virtual bool IsFullscreen() = 0;
    virtual void SetState(u32 state, u32 value, u32 stage) = 0;
    // Drawing is clipped to the viewport.
    virtual void SetViewport(const XViewport* viewport) = 0;
    virtual XViewport* GetViewport(XViewport* viewport) = 0;
    // Back-buffer size.
    virtual i32 Width() = 0;
    virtual i32 Height() = 0;
    // Pixel format of the back buffer (Kelb::Graphic::eImageFormat).
    virtual u32 ImageFormat() = 0;
    virtual void Clear(u32 targets, u32 reserved) = 0;

    // Row-vector matrices: world, projection, view.
    virtual void SetTransform(u32 type, const matrix4* matrix) = 0;
    virtual matrix4* GetTransform(matrix4* matrix, u32 type) = 0;
    // Replaces a window point (x, y, depth 0 to 1) by its world position.
    virtual void Unproject(vector3* point, const XViewport* viewport, const matrix4* projection,
                           const matrix4* view, const matrix4* world) = 0;

    // Textures: made by this renderer and destroyed only through it.
    virtual bool IsTextureFormatSupported(u32 format, u32 usage) = 0;
    virtual XTexture* CreateTexture(i32 width, i32 height, u32 format, u32 usage, u32 pool) = 0;
    // Loads an image file through the service "ImageLoader"; pixels whose RGB equal the
    // colour key's become transparent. format 0 keeps the file's format.
    virtual XTexture* LoadTexture(const char* path, u32 format, u32 colourKey, u32 usage, u32 pool) = 0;
    virtual XTexture* CreateTextureFromImage(const Kelb::Graphic::ImageData* image, u32 usage, u32 pool) = 0;
    virtual void DestroyTexture(XTexture* texture) = 0;
    // Uploads the image to (x, y) of the texture, converted to its format.
    virtual bool CopyImageToTexture(XTexture* texture, const Kelb::Graphic::ImageData* image, i32 x, i32 y) = 0;
    // Fills the image with the texture's size, format and pixels.
    virtual bool CopyTextureToImage(XTexture* texture, Kelb::Graphic::ImageData* image, u32 flags) = 0;
    // Null: untextured drawing.
    virtual void SetTexture(u32 stage, XTexture* texture) = 0;
    virtual void SetMaterial(const XMaterial* material) = 0;
    virtual void SetBlendMode(u32 mode) = 0;

    // Text, top-left at (x, y); a null font draws with DefaultFont.
    virtual XFont* DefaultFont() = 0;
    virtual void RenderText(XFont* font, i32 x, i32 y, const char* text, u32 colour, u32 flags) = 0;
    virtual void RenderString(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags) = 0;
    // Corner colours 0 take colour1.
    virtual void RenderTextScaled(XFont* font, i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY,
                                  u32 colour1, u32 colour2, u32 colour3, u32 colour4, u32 flags) = 0;
    virtual void RenderText3D(XFont* font, const vector3* position, const Kelb::String& text,
                              const XTextStyle* style, u32 colour) = 0;

    // 2-D primitives in back-buffer pixels, moved by the offset.
    virtual void RenderLine(const tPoint* from, const tPoint* to, u32 colour, u32 colour2, u32 flags) = 0;
    virtual void RenderLine3D(const vector3* from, const vector3* to, u32 colour, u32 flags) = 0;
    // Outline of the rectangle at position with size.
    virtual void RenderBox(const tPoint* position, const tPoint* size, u32 colour, u32 flags) = 0;
    // Filled rectangle with corner colours top-left, top-right, bottom-left, bottom-right; 0 = colour1.
    virtual void RenderRect(i32 x, i32 y, i32 width, i32 height, u32 colour1, u32 colour2 = 0, u32 colour3 = 0,
                            u32 colour4 = 0, u32 flags = 0) = 0;
    // Untextured quad, corners top-left, top-right, bottom-left, bottom-right.
    virtual void RenderQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br, u32 colour1,
                              u32 colour2, u32 colour3, u32 colour4) = 0;
    // The section at (x, y); width or height -1: the section's drawn size; flags -1: the section's.
    virtual void RenderSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 width = -1,
                               i32 height = -1, i32 flags = -1, u32 reserved = 0) = 0;
    // Textured quad in world space; colours 0 take colour1; flags -1: the section's.
    virtual void RenderSection3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                                 const XTextureSection* section, u32 colour1, u32 colour2 = 0, u32 colour3 = 0,
                                 u32 colour4 = 0, i32 flags = -1) = 0;
    // Quad of the current texture at (x, y); uv in the order top-left, top-right, bottom-left, bottom-right.
    virtual void RenderTexturedQuad(f32 x, f32 y, f32 width, f32 height, const XTexCoord uv[4], u32 colour1,
                                    u32 colour2, u32 colour3, u32 colour4, u32 flags) = 0;
    // World-space quad of the current texture; uv of the top-left and bottom-right corners.
    virtual void RenderTexturedQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                                      const XTexCoord* uvTopLeft, const XTexCoord* uvBottomRight, u32 colour) = 0;

    // Writes the last presented frame as a TGA file.
    virtual bool SaveScreenshot(const char* fileName) = 0;
    virtual u32 DisplayModeCount() = 0;
    // Fills at most size / sizeof(XDisplayMode) records.
    virtual bool EnumDisplayModes(XDisplayMode* modes, u32 size) = 0;
    // The current mode.
    virtual void GetDisplayMode(XDisplayMode* mode) = 0;
    // Added to every 2-D position.
    virtual void SetOffset(const tPoint* offset) = 0;
    virtual void GetOffset(tPoint* offset) = 0;
    virtual void SetVirtualSize(const tPoint* size) = 0;
    // The part of the window that shows the picture; the rest is black.
    virtual void SetOutputRect(const tRect* rect) = 0;
    // Fills the image with the last presented frame: its size, the back buffer's pixel format
    // and a copy of its pixels (the picture SaveScreenshot writes). False when there is none.
    virtual bool CopyFrameToImage(Kelb::Graphic::ImageData* image) = 0;

    // Convenience forms.
    void RenderText(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags)
    {
        RenderString(font, x, y, text, colour, flags);
    }
    void RenderTextScaled(XFont* font, i32 x, i32 y, const char* text, f32 scaleX, f32 scaleY, u32 colour1,
                          u32 colour2, u32 colour3, u32 colour4, u32 flags)
    {
        RenderTextScaled(font, x, y, Kelb::String(text ? text : ""), scaleX, scaleY, colour1, colour2, colour3,
                         colour4, flags);
    }
};

// The type of the export "GetInterface".
using XRendererGetInterface = XRenderer* (*)();
