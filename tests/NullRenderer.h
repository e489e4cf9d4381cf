// A renderer that draws nothing and needs no window: the harnesses that play a level run
// their drawing code through it, and the GUI tests' recording renderer derives from it.
#pragma once
#include "backends/XRenderer.h"

namespace fakes {

// Answers the whole renderer interface without a window or a graphics device, so drawing code can
// run to its end with no output. Drawing calls drop their arguments, set-up calls report success,
// and calls that would hand back a texture, a font or a copied picture answer null or false. The
// state it keeps is the size, the viewport and the offset: these are what a caller can set and
// read back. No order of calls is needed, since nothing checks that Initialize or BeginScene came
// first.
class NullRenderer : public XRenderer {
public:
    // Width() and Height() read these on each call, so a change shows at once. The viewport does
    // not follow: with width set to 800 it stays 640 wide until SetViewport.
    i32 width = 640, height = 480;

    bool OnNotify(const char*, Kelb::IService*) override { return false; }
    void OnServiceAdded(const char*, Kelb::IService*) override {}
    void OnServiceRemoved(const char*, Kelb::IService*) override {}
    void Init() override {}
    void Exit() override {}
    bool NotifyService(const char*, const char*) override { return false; }
    void SetEnvironment(Kelb::IEnvironment*) override {}

    bool Initialize(i32, i32, i32, HWND, Kelb::IEnvironment*) override { return true; }
    void Release() override {}
    void ShutDown() override {}
    void OnResize() override {}
    // True, so that a caller which draws only after a successful BeginScene still runs its drawing
    // code.
    bool BeginScene() override { return true; }
    void EndScene() override {}
    void Present(const XRectList*, const XRectList*) override {}
    bool SetMode(const XDisplayMode*) override { return true; }
    bool ToggleFullscreen() override { return false; }
    bool IsFullscreen() override { return false; }
    void SetState(u32, u32, u32) override {}
    // Keeps a copy, so the caller's object may go afterwards; v must not be null.
    void SetViewport(const XViewport* v) override { viewport = *v; }
    // Fills the caller's own storage and returns that same pointer, so v must point to a real
    // viewport.
    XViewport* GetViewport(XViewport* v) override
    {
        *v = viewport;
        return v;
    }
    i32 Width() override { return width; }
    i32 Height() override { return height; }
    u32 ImageFormat() override { return 7; }
    void Clear(u32, u32) override {}
    void SetTransform(u32, const matrix4*) override {}
    // SetTransform keeps nothing, so m comes back unwritten: a caller that reads it finds what it
    // had put there before.
    matrix4* GetTransform(matrix4* m, u32) override { return m; }
    void Unproject(vector3*, const XViewport*, const matrix4*, const matrix4*, const matrix4*) override {}
    bool IsTextureFormatSupported(u32, u32) override { return true; }
    // Null here and from the two loaders below, so code run through this class must cope with
    // having no texture.
    XTexture* CreateTexture(i32, i32, u32, u32, u32) override { return nullptr; }
    XTexture* LoadTexture(const char*, u32, u32, u32, u32) override { return nullptr; }
    XTexture* CreateTextureFromImage(const Kelb::Graphic::ImageData*, u32, u32) override { return nullptr; }
    void DestroyTexture(XTexture*) override {}
    bool CopyImageToTexture(XTexture*, const Kelb::Graphic::ImageData*, i32, i32) override { return false; }
    bool CopyTextureToImage(XTexture*, Kelb::Graphic::ImageData*, u32) override { return false; }
    void SetTexture(u32, XTexture*) override {}
    void SetMaterial(const XMaterial*) override {}
    void SetBlendMode(u32) override {}
    XFont* DefaultFont() override { return nullptr; }
    void RenderText(XFont*, i32, i32, const char*, u32, u32) override {}
    void RenderString(XFont*, i32, i32, const Kelb::String&, u32, u32) override {}
    void RenderTextScaled(XFont*, i32, i32, const Kelb::String&, f32, f32, u32, u32, u32, u32, u32) override {}
    void RenderText3D(XFont*, const vector3*, const Kelb::String&, const XTextStyle*, u32) override {}
    void RenderLine(const tPoint*, const tPoint*, u32, u32, u32) override {}
    void RenderLine3D(const vector3*, const vector3*, u32, u32) override {}
    void RenderBox(const tPoint*, const tPoint*, u32, u32) override {}
    void RenderRect(i32, i32, i32, i32, u32, u32, u32, u32, u32) override {}
    void RenderQuad3D(const vector3*, const vector3*, const vector3*, const vector3*, u32, u32, u32, u32) override {}
    void RenderSection(i32, i32, const XTextureSection*, u32, i32, i32, i32, u32) override {}
    void RenderSection3D(const vector3*, const vector3*, const vector3*, const vector3*, const XTextureSection*, u32,
                         u32, u32, u32, i32) override
    {
    }
    void RenderTexturedQuad(f32, f32, f32, f32, const XTexCoord[4], u32, u32, u32, u32, u32) override {}
    void RenderTexturedQuad3D(const vector3*, const vector3*, const vector3*, const vector3*, const XTexCoord*,
                              const XTexCoord*, u32) override
    {
    }
    bool SaveScreenshot(const char*) override { return false; }
    bool CopyFrameToImage(Kelb::Graphic::ImageData*) override { return false; }
    // Zero agrees with EnumDisplayModes answering false: a loop over the modes runs no round.
    u32 DisplayModeCount() override { return 0; }
    bool EnumDisplayModes(XDisplayMode*, u32) override { return false; }
    void GetDisplayMode(XDisplayMode*) override {}
    // Stored so that drawing code can save the offset, shift it and put the old one back.
    void SetOffset(const tPoint* o) override { offset = *o; }
    void GetOffset(tPoint* o) override { *o = offset; }
    void SetVirtualSize(const tPoint*) override {}
    void SetOutputRect(const tRect*) override {}

    // Starts with the default width and height; a change of those defaults belongs here too.
    XViewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
    tPoint offset;
};

} // namespace fakes
