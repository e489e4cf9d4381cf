// The renderer family: one software pipeline drawing a Width x Height frame, and an output
// that shows it (an accelerated SDL renderer, the window surface, or nothing).
#pragma once
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/XRenderer.h"
#include "backends/softrender/AssetBinding.h"
#include "backends/softrender/Raster.h"
#include "backends/softrender/SoftTexture.h"

namespace SoftRender {

class DefaultFont;

// Where presented frames go.
class Output {
public:
    virtual ~Output() = default;
    // window may be null: the output finds the application's window itself.
    virtual bool Open(HWND window, i32 width, i32 height) = 0;
    virtual void Close() = 0;
    // Shows frame (0xFFRRGGBB, width x height) scaled into rect of the window, black around it.
    virtual void Present(const u32* frame, i32 width, i32 height, const tRect& rect) = 0;
    virtual bool SetFullscreen(bool fullscreen, const XDisplayMode& mode) = 0;
    virtual bool IsFullscreen() = 0;
    // Client size of the window; the frame's size when there is none.
    virtual void ClientSize(i32& width, i32& height) = 0;
};

// Draws into memory only.
std::unique_ptr<Output> MakeMemoryOutput();
// Copies frames into the window's surface.
std::unique_ptr<Output> MakeSurfaceOutput();
// Shows frames through SDL's accelerated renderer.
std::unique_ptr<Output> MakeAcceleratedOutput();

class SoftRenderer : public Kelb::Service::ServiceImpl<XRenderer> {
public:
    explicit SoftRenderer(std::unique_ptr<Output> output);
    ~SoftRenderer() override;

    using XRenderer::RenderText;
    using XRenderer::RenderTextScaled;

    bool Initialize(i32 width, i32 height, i32 bitsPerPixel, HWND window, Kelb::IEnvironment* environment) override;
    void Release() override;
    void ShutDown() override;
    // Lets go of the asset project when "AssetLoader" leaves before Release.
    void OnServiceRemoved(const char* name, Kelb::IService* service) override;
    void OnResize() override;
    bool BeginScene() override;
    void EndScene() override;
    void Present(const XRectList* sourceRects, const XRectList* destRects) override;
    bool SetMode(const XDisplayMode* mode) override;
    bool ToggleFullscreen() override;
    bool IsFullscreen() override;
    void SetState(u32 state, u32 value, u32 stage) override;
    void SetViewport(const XViewport* viewport) override;
    XViewport* GetViewport(XViewport* viewport) override;
    i32 Width() override;
    i32 Height() override;
    u32 ImageFormat() override;
    void Clear(u32 targets, u32 reserved) override;
    void SetTransform(u32 type, const matrix4* matrix) override;
    matrix4* GetTransform(matrix4* matrix, u32 type) override;
    void Unproject(vector3* point, const XViewport* viewport, const matrix4* projection, const matrix4* view,
                   const matrix4* world) override;
    bool IsTextureFormatSupported(u32 format, u32 usage) override;
    XTexture* CreateTexture(i32 width, i32 height, u32 format, u32 usage, u32 pool) override;
    XTexture* LoadTexture(const char* path, u32 format, u32 colourKey, u32 usage, u32 pool) override;
    XTexture* CreateTextureFromImage(const Kelb::Graphic::ImageData* image, u32 usage, u32 pool) override;
    void DestroyTexture(XTexture* texture) override;
    bool CopyImageToTexture(XTexture* texture, const Kelb::Graphic::ImageData* image, i32 x, i32 y) override;
    bool CopyTextureToImage(XTexture* texture, Kelb::Graphic::ImageData* image, u32 flags) override;
    void SetTexture(u32 stage, XTexture* texture) override;
    void SetMaterial(const XMaterial* material) override;
    void SetBlendMode(u32 mode) override;
    XFont* DefaultFont() override;
    void RenderText(XFont* font, i32 x, i32 y, const char* text, u32 colour, u32 flags) override;
    void RenderString(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags) override;
    void RenderTextScaled(XFont* font, i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY, u32 colour1,
                          u32 colour2, u32 colour3, u32 colour4, u32 flags) override;
    void RenderText3D(XFont* font, const vector3* position, const Kelb::String& text, const XTextStyle* style,
                      u32 colour) override;
    void RenderLine(const tPoint* from, const tPoint* to, u32 colour, u32 colour2, u32 flags) override;
    void RenderLine3D(const vector3* from, const vector3* to, u32 colour, u32 flags) override;
    void RenderBox(const tPoint* position, const tPoint* size, u32 colour, u32 flags) override;
    void RenderRect(i32 x, i32 y, i32 width, i32 height, u32 colour1, u32 colour2 = 0, u32 colour3 = 0,
                    u32 colour4 = 0, u32 flags = 0) override;
    void RenderQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br, u32 colour1,
                      u32 colour2, u32 colour3, u32 colour4) override;
    void RenderSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 width = -1, i32 height = -1,
                       i32 flags = -1, u32 reserved = 0) override;
    void RenderSection3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                         const XTextureSection* section, u32 colour1, u32 colour2 = 0, u32 colour3 = 0,
                         u32 colour4 = 0, i32 flags = -1) override;
    void RenderTexturedQuad(f32 x, f32 y, f32 width, f32 height, const XTexCoord uv[4], u32 colour1, u32 colour2,
                            u32 colour3, u32 colour4, u32 flags) override;
    void RenderTexturedQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                              const XTexCoord* uvTopLeft, const XTexCoord* uvBottomRight, u32 colour) override;
    bool SaveScreenshot(const char* fileName) override;
    bool CopyFrameToImage(Kelb::Graphic::ImageData* image) override;
    u32 DisplayModeCount() override;
    bool EnumDisplayModes(XDisplayMode* modes, u32 size) override;
    void GetDisplayMode(XDisplayMode* mode) override;
    void SetOffset(const tPoint* offset) override;
    void GetOffset(tPoint* offset) override;
    void SetVirtualSize(const tPoint* size) override;
    void SetOutputRect(const tRect* rect) override;

    // The frame being drawn and the last presented one (0xFFRRGGBB rows).
    const std::vector<u32>& BackBuffer() const
    {
        FlushTexts();
        m_raster.Finish();
        return m_back;
    }
    const std::vector<u32>& PresentedFrame() const { return m_presented; }
    // The row kernels it draws with (as ZIZ_RASTER chose them at Initialize).
    RasterKernels Kernels() const { return m_raster.Kernels(); }
    bool IsLive(const XTexture* texture) const;
    // The texts that are drawn from pictures now.
    size_t TextPictures() const
    {
        size_t n = 0;
        for (const auto& t : m_texts) n += t.second.usable;
        return n;
    }
    // An image just read from path by someone who may ask LoadTexture for the same file
    // next: that load takes these pixels instead of reading the file again. The image must
    // live until the next LoadTexture or OfferImage (null: forget it).
    void OfferImage(const char* path, const Kelb::Graphic::ImageData* image);
    // LoadTexture of an image already in memory (path: the texture's file name).
    XTexture* TextureFromImage(const Kelb::Graphic::ImageData& image, u32 format, u32 colourKey, u32 usage, u32 pool,
                               const char* path);

private:
    // A registered texture (decode: fill its sampled copy now, else the first whole Upload does).
    SoftTexture* MakeTexture(i32 width, i32 height, u32 format, bool decode);
    struct Vertex3 {
        vector3 p;
        f32 u, v;
        u32 colour;
    };
    void ListModes();
    void UpdateClip();
    void Combined();
    // Transforms, clips and rasterises a world-space quad (tl, tr, bl, br).
    void DrawQuad3D(const Vertex3 q[4], SoftTexture* texture);
    void DrawQuad2D(f32 x0, f32 y0, f32 x1, f32 y1, const XTexCoord uv[4], const u32 colours[4], SoftTexture* texture);
    SoftTexture* Live(XTexture* texture) const;
    TexelSource Texels(SoftTexture* texture) const;
    Shading Shade() const;
    XFont* FontOr(XFont* font);
    // Text of the renderer's own font or of a bitmap font drawing with it, drawn from its
    // picture (made on its first drawing, again when the font, its textures, the text, the
    // colour or the shading change); false: it is to be drawn letter by letter.
    bool DrawTextPicture(XFont* font, i32 x, i32 y, const char* text, size_t length, u32 colour, u32 flags);
    // The texture a letter drawn through RenderTexturedQuad sets, and its quad as given.
    struct RecordedLetter {
        SoftTexture* texture;
        f32 x, y, width, height;
        XTexCoord uv[4];
        u32 colours[4];
    };
    struct CachedText {
        bool usable = false; // else drawn letter by letter
        u64 serial = 0;      // tells apart the texts made one after another
        u64 fontVersion = 0;
        // The textures of the letters and their versions then.
        std::vector<std::pair<SoftTexture*, u64>> textures;
        SoftTexture* last = nullptr; // the texture set by the last letter (none: no letter)
        TextPicture picture;
    };

    std::unique_ptr<Output> m_output;
    bool m_ready = false;
    Kelb::IEnvironment* m_environment = nullptr;
    i32 m_width = 0, m_height = 0;
    std::vector<u32> m_back, m_presented;
    Frame m_frame;
    // (A clear it has noted is part of the frame's pixels: reading them writes it.)
    mutable Raster m_raster;
    std::set<XTexture*> m_textures;
    SoftTexture* m_texture = nullptr;
    u32 m_blend = 1;
    u32 m_colourOp = 12;
    std::vector<std::pair<u32, u32>> m_states;
    XMaterial m_material;
    XViewport m_viewport;
    matrix4 m_world, m_view, m_projection, m_combined;
    bool m_combinedValid = false;
    tPoint m_offset;
    tPoint m_virtualSize;
    tRect m_outputRect;
    std::vector<XDisplayMode> m_modes;
    std::unique_ptr<SoftRender::DefaultFont> m_font;
    AssetBinding m_assets;
    std::string m_offeredPath;
    const Kelb::Graphic::ImageData* m_offered = nullptr;
    bool m_inScene = false;
    // Only the general paths (ZIZ_RASTER=general): no shortcuts of its own either.
    bool m_general = false;
    // Texts drawn from pictures, by font, colour, shading and text; the letters being put
    // down for one (RenderTexturedQuad only notes them then).
    std::unordered_map<std::string, CachedText> m_texts;
    std::vector<RecordedLetter>* m_recording = nullptr;
    // Texts drawn from pictures are held back while the same text of the same font follows
    // in the same place or near it (an outline: four offsets in black, then the colour), and
    // drawn as one picture of them all; anything else draws them first.
    struct HeldText {
        const CachedText* text;
        i32 dx, dy;
    };
    // Draws the texts held back, in their order, and forgets them (keeping the list's room).
    void FlushTexts() const;
    // Draws texts as held: as one picture where they make one, else one by one.
    void DrawHeld(const std::vector<HeldText>& held) const;
    mutable std::vector<HeldText> m_held;
    mutable std::string m_heldKey; // the key of the held texts without their colour
    struct GroupPicture {
        bool usable = false; // else drawn one by one
        TextPicture picture;
    };
    // The pictures of held texts, by their texts and places.
    mutable std::unordered_map<std::string, GroupPicture> m_groups;
    u64 m_textSerial = 0;
};

} // namespace SoftRender
