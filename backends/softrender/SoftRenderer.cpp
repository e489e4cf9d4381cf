/*
 * Draws the engine's 2-D and 3-D calls into a frame in memory and hands finished frames to an
 * Output. Draw calls turn their arguments into raster corners, 2-D ones by adding the offset and
 * 3-D ones through the matrices and the viewport, and m_raster fills m_back, which Present swaps
 * with m_presented. Texts take a side path: a font's letters are recorded once, kept as a picture
 * and held back briefly, so that the same text drawn several times nearby goes down in one pass.
 * Methods that draw or change state therefore flush the held texts first.
 */
#include "backends/softrender/SoftRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "backends/softrender/DefaultFont.h"
#include "backends/softrender/Pixels.h"
#include "backends/softrender/RasterChoice.h"
#include "math/render/BasicFont.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/DebugLog.h"

using namespace Kelb::Graphic;

namespace SoftRender {
namespace {

// Longest side Initialize accepts. At 8192 x 8192 one 32-bit buffer takes 256 MiB, and there are
// two of them.
constexpr i32 kMaxSize = 8192;
// Smallest w that goes on to the division in the 3-D paths. What lies nearer or behind is clipped
// to it, which keeps 1/w to about 100000 and its sign positive.
constexpr double kMinW = 1e-5;

// A colour of 0 means "not given" and takes the first corner's. A corner can thus be 0 only where
// the first is 0 too.
u32 OrFirst(u32 c, u32 first) { return c ? c : first; }

// A quad's corner before the division by w. Its values still change linearly along an edge here,
// so Lerp can cut an edge anywhere; colours stay fractional until PackColour.
struct ClipVertex {
    double x, y, z, w;
    double u, v;
    double c[4]; // colour channels a, r, g, b
};

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t)
{
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    r.u = a.u + (b.u - a.u) * t;
    r.v = a.v + (b.v - a.v) * t;
    for (int i = 0; i < 4; ++i) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    return r;
}

// Rounds each channel to the nearest whole number and holds it within a byte, so a cut edge's
// 127.5 becomes 128 and a slight overshoot past 255 cannot spill into the next channel.
u32 PackColour(const double c[4])
{
    auto ch = [](double v) { return u32(std::clamp<long>(std::lround(v), 0, 255)); };
    return ch(c[0]) << 24 | ch(c[1]) << 16 | ch(c[2]) << 8 | ch(c[3]);
}

// All four corners lie left of, right of, above or below the frame's clip (false for corners
// that are not numbers).
bool Beside(const RasterVertex q[4], const Frame& f)
{
    // A side stays true only while each corner lies strictly beyond it. Comparisons with a NaN are
    // false, so such a corner clears all four.
    bool left = true, right = true, above = true, below = true;
    for (int i = 0; i < 4; ++i) {
        left = left && q[i].x < f.clipL;
        right = right && q[i].x > f.clipR;
        above = above && q[i].y < f.clipT;
        below = below && q[i].y > f.clipB;
    }
    return left || right || above || below;
}

} // namespace

// Takes the output over but opens nothing; that waits for Initialize.
SoftRenderer::SoftRenderer(std::unique_ptr<Output> output) : m_output(std::move(output)) {}

SoftRenderer::~SoftRenderer() { Release(); }

// Starts from nothing each time: whatever an earlier call set up is released first, so textures
// made before it are gone even when this call then fails.
bool SoftRenderer::Initialize(i32 width, i32 height, i32 bitsPerPixel, HWND window, Kelb::IEnvironment* environment)
{
    FlushTexts();
    Release();
    if (width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize) {
        DebugLog("SoftRenderer::Initialize bad size %dx%d", width, height);
        return false;
    }
    if (!m_output || !m_output->Open(window, width, height)) {
        DebugLog("SoftRenderer::Initialize no output");
        return false;
    }
    m_environment = environment;
    m_width = width;
    m_height = height;
    m_back.assign(size_t(width) * size_t(height), 0xFF000000u);
    // A copy of the same size, since Present swaps the two buffers.
    m_presented = m_back;
    m_frame.pixels = m_back.data();
    m_frame.width = width;
    m_frame.height = height;
    // The frame is cleared first each time: a backdrop drawn over all of it spares the clear.
    m_raster.DeferClears(true);
    // ZIZ_RASTER=general: only the general per-pixel paths, the reference that every fast
    // path must match (the tests compare whole pictures of the game drawn both ways);
    // ZIZ_RASTER=avx2 or portable: the rows of that instruction set, whatever the processor has
    // beyond it.
    const RasterChoice raster = ChooseRaster(std::getenv("ZIZ_RASTER"));
    // Also turns off the text pictures: DrawTextPicture refuses when this is set, and letters are
    // drawn one by one.
    m_general = raster.general;
    m_raster.SetGeneralOnly(m_general);
    m_raster.SetKernels(raster.kernels);
    m_viewport = XViewport{0, 0, u32(width), u32(height), 0.0f, 1.0f};
    m_virtualSize = {width, height};
    // An empty rectangle stands for the whole client area, which Present asks for at each frame.
    m_outputRect = {0, 0, 0, 0};
    m_offset = {0, 0};
    m_world.setIdentity();
    m_view.setIdentity();
    m_projection.setIdentity();
    m_combinedValid = false;
    m_blend = 1;
    m_colourOp = kColourOpModulate;
    m_texture = nullptr;
    // CreateTexture and most other methods refuse while this is false, so it is set before the
    // default font and the assets, which are handed this renderer.
    m_ready = true;
    // Needs the viewport and the frame size set above; until it runs, the clip does not fit the
    // new buffer.
    UpdateClip();
    ListModes();
    m_texts.clear();
    m_groups.clear();
    m_font = std::make_unique<SoftRender::DefaultFont>(this);
    if (!m_font->Build()) DebugLog("SoftRenderer::Initialize default font unavailable");
    m_assets.Bind(*this, environment);
    return true;
}

// Undoes Initialize and may be called again without effect. Texture pointers handed out earlier
// are invalid afterwards.
void SoftRenderer::Release()
{
    // Held texts point into m_texts and draw into m_back, so they go before either is cleared.
    FlushTexts();
    if (!m_ready) return;
    // Assets and font go before the sweep over m_textures: a DestroyTexture call from them would
    // erase from the set, which must not happen inside the loop.
    m_assets.Release();
    m_texts.clear();
    m_groups.clear();
    m_font.reset();
    for (XTexture* t : m_textures) delete static_cast<SoftTexture*>(t);
    m_textures.clear();
    m_texture = nullptr;
    m_output->Close();
    m_ready = false;
    m_inScene = false;
    m_raster.Forget();
    m_back.clear();
    m_presented.clear();
    m_frame = Frame{};
    m_width = m_height = 0;
    m_environment = nullptr;
}

// Buffers, textures and output stay as they are; the destructor or the next Initialize releases
// them.
void SoftRenderer::ShutDown()
{
    FlushTexts();
}

void SoftRenderer::OnServiceRemoved(const char* name, Kelb::IService* service)
{
    FlushTexts();
    if (name && std::strcmp(name, "AssetLoader") == 0) m_assets.LoaderRemoved(service);
}

void SoftRenderer::OnResize()
{
    FlushTexts();
}

bool SoftRenderer::BeginScene()
{
    FlushTexts();
    if (!m_ready) return false;
    m_inScene = true;
    return true;
}

void SoftRenderer::EndScene()
{
    FlushTexts();
    m_inScene = false;
}

// Shows the frame drawn since the last call. The rectangle lists are ignored: the whole picture
// goes out.
void SoftRenderer::Present(const XRectList*, const XRectList*)
{
    FlushTexts();
    if (!m_ready) return;
    m_raster.Finish();
    // The drawn frame becomes the presented one; the next frame is drawn over the older
    // buffer, as after a swap (the engine clears every frame).
    m_presented.swap(m_back);
    // The swap exchanged the vectors' storage, so the old pointer now leads to the presented
    // picture. Without this line the next frame would be drawn over the one being shown.
    m_frame.pixels = m_back.data();
    tRect rect = m_outputRect;
    if (rect.Width() <= 0 || rect.Height() <= 0) {
        i32 w = 0, h = 0;
        m_output->ClientSize(w, h);
        rect = {0, 0, w, h};
    }
    m_output->Present(m_presented.data(), m_width, m_height, rect);
}

bool SoftRenderer::SetMode(const XDisplayMode* mode)
{
    FlushTexts();
    if (!m_ready || !mode) return false;
    return m_output->SetFullscreen(mode->FullScreen != 0, *mode);
}

// Returns the mode reached, not whether the change worked, by asking the output again after the
// request.
bool SoftRenderer::ToggleFullscreen()
{
    FlushTexts();
    if (!m_ready) return false;
    XDisplayMode mode{u32(m_width), u32(m_height), ImageFormat(), u8(IsFullscreen() ? 0 : 1)};
    m_output->SetFullscreen(mode.FullScreen != 0, mode);
    return IsFullscreen();
}

bool SoftRenderer::IsFullscreen() { return m_ready && m_output->IsFullscreen(); }

// Keeps one value for each state number, the latest. Of these only the colour operation of stage 0
// goes into m_colourOp, from where Shade hands it to the raster.
void SoftRenderer::SetState(u32 state, u32 value, u32 stage)
{
    FlushTexts();
    if (!m_ready) return;
    if (state == kStateColourOp && stage == 0) m_colourOp = value;
    for (auto& s : m_states)
        if (s.first == state) {
            s.second = value;
            return;
        }
    m_states.emplace_back(state, value);
}

void SoftRenderer::SetViewport(const XViewport* viewport)
{
    FlushTexts();
    if (!m_ready || !viewport) return;
    m_viewport = *viewport;
    UpdateClip();
}

XViewport* SoftRenderer::GetViewport(XViewport* viewport)
{
    if (!viewport) return viewport;
    *viewport = m_ready ? m_viewport : XViewport{0, 0, 0, 0, 0.0f, 1.0f};
    return viewport;
}

i32 SoftRenderer::Width() { return m_ready ? m_width : 0; }
i32 SoftRenderer::Height() { return m_ready ? m_height : 0; }
u32 SoftRenderer::ImageFormat() { return m_ready ? u32(IF_X8R8G8B8) : 0u; }

// The colour asked for is ignored: the frame is cleared to opaque black. Without kClearColour
// among the targets nothing happens.
void SoftRenderer::Clear(u32 targets, u32)
{
    FlushTexts();
    if (!m_ready || !(targets & kClearColour)) return;
    m_raster.Clear(m_frame, 0xFF000000u);
}

void SoftRenderer::SetTransform(u32 type, const matrix4* matrix)
{
    FlushTexts();
    if (!m_ready || !matrix) return;
    switch (type) {
    case kWorld: m_world = *matrix; break;
    case kProjection: m_projection = *matrix; break;
    case kView: m_view = *matrix; break;
    default: return;
    }
    // The product is made by Combined at the next 3-D drawing, so changing all three matrices
    // costs one multiplication.
    m_combinedValid = false;
}

matrix4* SoftRenderer::GetTransform(matrix4* matrix, u32 type)
{
    if (!matrix) return matrix;
    if (!m_ready) {
        matrix->setIdentity();
        return matrix;
    }
    switch (type) {
    case kWorld: *matrix = m_world; break;
    case kProjection: *matrix = m_projection; break;
    case kView: *matrix = m_view; break;
    default: matrix->setIdentity(); break;
    }
    return matrix;
}

// Takes a window position back to the space before the world matrix, using the matrices and
// viewport given and not the renderer's own. The point stays unchanged when the viewport is empty
// or the product has no inverse.
void SoftRenderer::Unproject(vector3* point, const XViewport* viewport, const matrix4* projection,
                             const matrix4* view, const matrix4* world)
{
    if (!point || !viewport || !projection || !view || !world) return;
    if (viewport->Width == 0 || viewport->Height == 0) return;
    const matrix4 m = (*world) * (*view) * (*projection);
    matrix4 inv;
    if (!m.getInverse(inv)) return;
    const f32 depth = viewport->MaxZ - viewport->MinZ;
    // From window to the range -1 to 1, with y turned over: in a viewport of 800 x 600 at 0, 0 the
    // point 400, 300 becomes 0, 0. A depth range of zero gives z = 0 and avoids the division.
    vector3 ndc((point->x - f32(viewport->X)) / f32(viewport->Width) * 2.0f - 1.0f,
                1.0f - (point->y - f32(viewport->Y)) / f32(viewport->Height) * 2.0f,
                depth != 0.0f ? (point->z - viewport->MinZ) / depth : 0.0f);
    *point = matrix4::TransformCoord(ndc, inv);
}

bool SoftRenderer::IsTextureFormatSupported(u32 format, u32) { return CanDecode(format); }

XTexture* SoftRenderer::CreateTexture(i32 width, i32 height, u32 format, u32, u32)
{
    FlushTexts();
    if (!m_ready) return nullptr;
    return MakeTexture(width, height, format, true);
}

// Makes a texture and enters it in m_textures, which owns it from then on: DestroyTexture or
// Release deletes it. With decode false the caller must upload the whole picture next.
SoftTexture* SoftRenderer::MakeTexture(i32 width, i32 height, u32 format, bool decode)
{
    auto* t = new SoftTexture;
    if (!t->Create(width, height, format, decode)) {
        DebugLog("SoftRenderer::CreateTexture failed for %dx%d format %u", width, height, format);
        delete t;
        return nullptr;
    }
    m_textures.insert(t);
    return t;
}

XTexture* SoftRenderer::CreateTextureFromImage(const ImageData* image, u32 usage, u32 pool)
{
    FlushTexts();
    if (!m_ready || !image) return nullptr;
    XTexture* t = CreateTexture(image->Width(), image->Height(), image->ImageFormat(), usage, pool);
    // A texture whose picture could not be uploaded is destroyed, so the caller gets a filled one
    // or null.
    if (t && !CopyImageToTexture(t, image, 0, 0)) {
        DestroyTexture(t);
        return nullptr;
    }
    return t;
}

// Puts an already loaded picture forward for the next LoadTexture of the same path. The image is
// not copied: it must live until that call or until the offer is withdrawn with null.
void SoftRenderer::OfferImage(const char* path, const ImageData* image)
{
    FlushTexts();
    m_offered = path && image ? image : nullptr;
    m_offeredPath = m_offered ? path : "";
}

XTexture* SoftRenderer::LoadTexture(const char* path, u32 format, u32 colourKey, u32 usage, u32 pool)
{
    FlushTexts();
    if (!m_ready || !path || !*path) return nullptr;
    const ImageData* offered = m_offered && m_offeredPath == path ? m_offered : nullptr;
    // An offer is good for one load. It is dropped here even when the path did not match, so no
    // pointer to it lingers.
    OfferImage(nullptr, nullptr);
    if (offered && offered->Width() > 0 && offered->Height() > 0)
        return TextureFromImage(*offered, format, colourKey, usage, pool, path);
    IImageFormatManager* loader = nullptr;
    if (m_environment)
        if (Kelb::IService* service = m_environment->Service("ImageLoader"))
            loader = static_cast<IImageFormatManager*>(service);
    // The environment's loader goes first; the built-in manager serves when there is no
    // environment or no such service.
    if (!loader) loader = ImageFormatManager::Instance();
    std::unique_ptr<ImageData> image(loader->Load(Kelb::String(path), nullptr));
    if (!image || image->Width() <= 0 || image->Height() <= 0) {
        DebugLog("SoftRenderer::LoadTexture could not load %s", path);
        return nullptr;
    }
    return TextureFromImage(*image, format, colourKey, usage, pool, path);
}

// Makes a texture from a picture, with an optional colour key. The key is worked into a copy with
// alpha, as the source is not ours to change, and the upload then turns the copy into the
// texture's format.
XTexture* SoftRenderer::TextureFromImage(const ImageData& source, u32 format, u32 colourKey, u32 usage, u32 pool,
                                         const char* path)
{
    FlushTexts();
    if (!m_ready || source.Width() <= 0 || source.Height() <= 0) return nullptr;
    const ImageData* image = &source;
    // A non-zero key makes the pixels of its RGB transparent.
    std::unique_ptr<ImageData> keyed;
    if (colourKey != 0) {
        keyed = std::make_unique<ImageData>();
        // Every row is written next.
        if (!keyed->CreateUnfilled(image->Width(), image->Height(), IF_A8R8G8B8, 0)) return nullptr;
        std::vector<u32> row(static_cast<size_t>(image->Width()));
        for (i32 y = 0; y < image->Height(); ++y) {
            if (!DecodeRow(*image, y, 0, image->Width(), row.data())) {
                DebugLog("SoftRenderer::LoadTexture unsupported pixel format in %s", path);
                return nullptr;
            }
            // Alpha is left out of the comparison and RGB is kept: with the key 0xFFFF00FF the
            // pixel 0xFFFF00FF becomes 0x00FF00FF.
            for (u32& p : row)
                if ((p & 0xFFFFFF) == (colourKey & 0xFFFFFF)) p &= 0xFFFFFF;
            EncodeRow(*keyed, y, 0, image->Width(), row.data());
        }
        if (format == 0) format = IF_A8R8G8B8;
        image = keyed.get();
    }
    // Format 0 means the picture's own, which also replaces one that cannot be decoded.
    if (format == 0 || !IsTextureFormatSupported(format, usage)) format = image->ImageFormat();
    // The whole image is uploaded at once: the empty texture is not decoded first.
    SoftTexture* made = MakeTexture(image->Width(), image->Height(), format, false);
    if (!made) return nullptr;
    XTexture* texture = made;
    // When the direct upload fails, the texture is dropped, as its texels were never decoded, and
    // the ordinary way is tried before giving up.
    if (!made->Upload(*image, 0, 0)) {
        DestroyTexture(texture);
        texture = CreateTextureFromImage(image, usage, pool);
    }
    if (!texture) return nullptr;
    // A format without alpha cannot hold the transparency written into the copy, so the key is
    // applied to the texture itself.
    if (colourKey != 0 && !ImageFormatHasAlpha(texture->ImageFormat()))
        static_cast<SoftTexture*>(texture)->ApplyColourKey(colourKey);
    static_cast<SoftTexture*>(texture)->SetFileName(path);
    return texture;
}

// A pointer not in m_textures is ignored, so destroying twice does no harm. The bound texture is
// unbound first; cached texts may keep the old pointer, but they look it up before following it.
void SoftRenderer::DestroyTexture(XTexture* texture)
{
    FlushTexts();
    SoftTexture* t = Live(texture);
    if (!t) return;
    if (m_texture == t) m_texture = nullptr;
    m_textures.erase(t);
    delete t;
}

bool SoftRenderer::CopyImageToTexture(XTexture* texture, const ImageData* image, i32 x, i32 y)
{
    FlushTexts();
    SoftTexture* t = Live(texture);
    return t && image && t->Upload(*image, x, y);
}

bool SoftRenderer::CopyTextureToImage(XTexture* texture, ImageData* image, u32)
{
    FlushTexts();
    SoftTexture* t = Live(texture);
    return t && image && t->Download(*image);
}

// Stage 0 is the only one drawn with. Null or a texture already destroyed leaves drawing
// untextured.
void SoftRenderer::SetTexture(u32 stage, XTexture* texture)
{
    FlushTexts();
    if (!m_ready || stage != 0) return;
    m_texture = Live(texture);
}

void SoftRenderer::SetMaterial(const XMaterial* material)
{
    FlushTexts();
    if (m_ready && material) m_material = *material;
}

void SoftRenderer::SetBlendMode(u32 mode)
{
    FlushTexts();
    if (m_ready) m_blend = mode;
}

XFont* SoftRenderer::DefaultFont() { return m_ready ? m_font.get() : nullptr; }

XFont* SoftRenderer::FontOr(XFont* font) { return font ? font : DefaultFont(); }

// Tries the cached picture first. The held texts are flushed only when that fails, since flushing
// earlier would keep texts from ever being held together.
void SoftRenderer::RenderText(XFont* font, i32 x, i32 y, const char* text, u32 colour, u32 flags)
{
    XFont* f = FontOr(font);
    if (!m_ready || !f || !text) return;
    if (DrawTextPicture(f, x, y, text, std::strlen(text), colour, flags)) return;
    FlushTexts();
    f->DrawText(x, y, Kelb::String(text), colour, flags);
}

void SoftRenderer::RenderString(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags)
{
    XFont* f = FontOr(font);
    if (!m_ready || !f) return;
    if (DrawTextPicture(f, x, y, text.CStr(), text.Length(), colour, flags)) return;
    FlushTexts();
    f->DrawText(x, y, text, colour, flags);
}

// Draws a text as one picture: finds it in m_texts, or makes it by letting the font draw into a
// recording, then adds it to the held texts. False means nothing was drawn and the caller must
// have the font draw it.
bool SoftRenderer::DrawTextPicture(XFont* font, i32 x, i32 y, const char* text, size_t length, u32 colour, u32 flags)
{
    // While recording, a text goes back to the font so that its letters reach the recording. A
    // zero byte would cut the text short where it is passed on as a C string.
    if (m_general || length == 0 || m_recording || std::memchr(text, 0, length)) return false;
    // Fonts whose DrawText puts each letter down with SetTexture and RenderTexturedQuad of
    // this renderer, at whole pixels from the pen, the same way each time while their
    // letters stay the same.
    u64 version = 0;
    if (font != m_font.get()) {
        auto* basic = dynamic_cast<XBasicFont*>(font);
        if (!basic || basic->Renderer() != this || !basic->HasLetters()) return false;
        version = basic->Version();
    }
    // Whole pixels near enough to 0 that the pen and the offset add up exactly in f32.
    constexpr i64 kReach = i64(1) << 22;
    const i64 dx = i64(x) + m_offset.x, dy = i64(y) + m_offset.y;
    // Each part stays below 4194304 in size, so the sums dx and dy stay below 8388608 and fit the
    // i32 they are narrowed to later.
    for (i64 v : {i64(x), i64(y), i64(m_offset.x), i64(m_offset.y)})
        if (v <= -kReach || v >= kReach) return false;
    const Shading shade = Shade();
    // The mode gets a single byte of the key; a larger one would be confused with another.
    if (shade.blend > 255) return false;
    std::string key(sizeof font + sizeof colour + 2, '\0');
    std::memcpy(key.data(), &font, sizeof font);
    std::memcpy(key.data() + sizeof font, &colour, sizeof colour);
    key[sizeof font + sizeof colour] = char(shade.blend);
    key[sizeof font + sizeof colour + 1] = char(shade.flat ? 1 : 0);
    key.append(text, length);
    // The same without the colour.
    std::string group = key;
    // The same text in another colour, such as a shadow under it, thus has the same group and can
    // be held along with it.
    std::memset(group.data() + sizeof font, 0, sizeof colour);
    auto found = m_texts.find(key);
    if (found != m_texts.end()) {
        const CachedText& c = found->second;
        bool same = c.fontVersion == version;
        // The lookup comes before Version, because the pointer may belong to a texture destroyed
        // since the picture was made.
        for (const auto& [texture, made] : c.textures) same = same && m_textures.count(texture) && texture->Version() == made;
        if (!same) {
            // m_held may point at the entry about to be erased.
            FlushTexts();
            m_texts.erase(found);
            found = m_texts.end();
        }
    }
    if (found == m_texts.end()) {
        // (The texts held back are drawn before any is made or dropped.)
        FlushTexts();
        // Few texts show at once: when there are many, they all go and are made anew.
        if (m_texts.size() >= 256) m_texts.clear();
        std::vector<RecordedLetter> letters;
        // While this is set, RenderTexturedQuad stores its quads here and draws nothing. The pen
        // starts at 0, 0 and the offset is left out, so the picture fits any position.
        m_recording = &letters;
        font->DrawText(0, 0, Kelb::String(std::string(text, length).c_str()), colour, flags);
        m_recording = nullptr;
        CachedText made;
        // Names this picture in the keys of m_groups. A number that keeps rising is never taken
        // for an older picture, as an address used again could be.
        made.serial = ++m_textSerial;
        made.fontVersion = version;
        std::vector<LetterQuad> quads;
        bool usable = true;
        for (const RecordedLetter& l : letters) {
            // One letter without a texture spoils the picture. The failure is cached too, so later
            // calls go to the font without recording again.
            if (!l.texture) usable = false;
            if (!usable) break;
            bool known = false;
            for (const auto& t : made.textures) known = known || t.first == l.texture;
            if (!known) made.textures.push_back({l.texture, l.texture->Version()});
            made.last = l.texture;
            // As DrawQuad2D hands the letter on, from the pen at 0.
            LetterQuad q;
            q.tex = Texels(l.texture);
            q.x0 = l.x, q.y0 = l.y, q.x1 = f32(l.x + l.width), q.y1 = f32(l.y + l.height);
            for (int i = 0; i < 4; ++i) q.u[i] = l.uv[i].u, q.v[i] = l.uv[i].v, q.colour[i] = l.colours[i];
            quads.push_back(q);
        }
        made.usable = usable && Raster::MakeTextPicture(shade, quads, made.picture);
        found = m_texts.emplace(std::move(key), std::move(made)).first;
    }
    const CachedText& c = found->second;
    if (!c.usable) return false;
    // The letters leave the texture of the last one set, as drawn one by one.
    if (c.last) m_texture = c.last;
    // Held back with the texts before it when it is the same text near them.
    constexpr size_t kMostHeld = 5;
    constexpr i64 kNear = 8;
    // Distance is measured from the first held text, not the last: with the first at 100, 50 one
    // at 101, 51 joins, while one at 109, 50 is 9 away and flushes the rest.
    if (!m_held.empty() && (group != m_heldKey || std::abs(dx - m_held[0].dx) > kNear || std::abs(dy - m_held[0].dy) > kNear))
        FlushTexts();
    if (m_held.empty()) m_heldKey = std::move(group);
    // Holds a pointer into m_texts, so an entry may be erased only after a flush.
    m_held.push_back({&c, i32(dx), i32(dy)});
    if (m_held.size() >= kMostHeld) FlushTexts();
    return true;
}

// Draws the held texts now. They use the buffer and clip that m_frame has at this moment, so
// callers flush before changing either, and before drawing anything that belongs on top.
void SoftRenderer::FlushTexts() const
{
    if (m_held.empty()) return;
    DrawHeld(m_held);
    m_held.clear();
}

// Draws one text from its own picture, several from a picture composed of them, which is cached in
// m_groups. Where composing fails, they are drawn one after another in the order they came.
void SoftRenderer::DrawHeld(const std::vector<HeldText>& held) const
{
    Frame frame = m_frame;
    const HeldText& first = held[0];
    if (held.size() > 1) {
        std::string key;
        for (const HeldText& h : held) {
            // Places are relative to the first text, so the group is found again wherever it
            // moves: texts at 100, 50 and 101, 51 give 0, 0 and 1, 1.
            const i32 at[2] = {h.dx - first.dx, h.dy - first.dy};
            key.append(reinterpret_cast<const char*>(&h.text->serial), sizeof h.text->serial);
            key.append(reinterpret_cast<const char*>(at), sizeof at);
        }
        auto found = m_groups.find(key);
        if (found == m_groups.end()) {
            if (m_groups.size() >= 256) m_groups.clear();
            std::vector<Raster::TextLayer> layers;
            for (const HeldText& h : held) layers.push_back({&h.text->picture, h.dx - first.dx, h.dy - first.dy});
            GroupPicture made;
            // A failure is stored as well, which saves trying the same group again at each flush.
            made.usable = Raster::ComposeTextPictures(layers, made.picture);
            found = m_groups.emplace(std::move(key), std::move(made)).first;
        }
        if (found->second.usable) {
            m_raster.DrawTextPicture(frame, found->second.picture, first.dx, first.dy);
            return;
        }
    }
    for (const HeldText& h : held) m_raster.DrawTextPicture(frame, h.text->picture, h.dx, h.dy);
}

void SoftRenderer::RenderTextScaled(XFont* font, i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY,
                                    u32 colour1, u32 colour2, u32 colour3, u32 colour4, u32 flags)
{
    FlushTexts();
    XFont* f = FontOr(font);
    if (!m_ready || !f) return;
    f->DrawTextScaled(x, y, text, scaleX, scaleY, colour1, OrFirst(colour2, colour1), OrFirst(colour3, colour1),
                      OrFirst(colour4, colour1), flags);
}

void SoftRenderer::RenderText3D(XFont* font, const vector3* position, const Kelb::String& text,
                                const XTextStyle* style, u32 colour)
{
    FlushTexts();
    XFont* f = FontOr(font);
    if (!m_ready || !f || !position) return;
    const f32 scale[2] = {style ? style->ScaleX : 1.0f, style ? style->ScaleY : 1.0f};
    f->DrawText3D(*position, text, scale, colour);
}

void SoftRenderer::RenderLine(const tPoint* from, const tPoint* to, u32 colour, u32 colour2, u32)
{
    FlushTexts();
    if (!m_ready || !from || !to) return;
    // Ends are aimed at pixel centres: without an offset, pixel 10, 4 becomes 10.5, 4.5.
    const double ox = m_offset.x + 0.5, oy = m_offset.y + 0.5;
    m_raster.Line(m_frame, Shade(), from->x + ox, from->y + oy, to->x + ox, to->y + oy, colour,
                  OrFirst(colour2, colour));
}

// Takes both ends through the combined matrix, cuts off what lies behind the viewer and draws the
// rest as a 2-D line. The offset does not apply, and there is no depth test, so z is not worked
// out.
void SoftRenderer::RenderLine3D(const vector3* from, const vector3* to, u32 colour, u32)
{
    FlushTexts();
    if (!m_ready || !from || !to) return;
    Combined();
    const matrix4& m = m_combined;
    double c[2][3]; // x, y, w
    const vector3* p[2] = {from, to};
    for (int i = 0; i < 2; ++i) {
        c[i][0] = p[i]->x * m.m[0][0] + p[i]->y * m.m[1][0] + p[i]->z * m.m[2][0] + m.m[3][0];
        c[i][1] = p[i]->x * m.m[0][1] + p[i]->y * m.m[1][1] + p[i]->z * m.m[2][1] + m.m[3][1];
        c[i][2] = p[i]->x * m.m[0][3] + p[i]->y * m.m[1][3] + p[i]->z * m.m[2][3] + m.m[3][3];
    }
    // An end behind the plane w = kMinW moves to where the line crosses it, as the corners of
    // quads do.
    const bool in0 = c[0][2] >= kMinW, in1 = c[1][2] >= kMinW;
    if (!in0 && !in1) return;
    if (in0 != in1) {
        const double* a = c[in0 ? 0 : 1];
        double* b = c[in0 ? 1 : 0];
        // The end a is in front and b behind, so the divisor is never 0. With w = 1 and w = -1, t
        // is 0.499995 and the half in front remains.
        const double t = (kMinW - a[2]) / (b[2] - a[2]);
        for (int k = 0; k < 3; ++k) b[k] = a[k] + (b[k] - a[k]) * t;
    }
    double sx[2], sy[2];
    for (int i = 0; i < 2; ++i) {
        sx[i] = m_viewport.X + (c[i][0] / c[i][2] + 1.0) * 0.5 * m_viewport.Width + 0.5;
        sy[i] = m_viewport.Y + (1.0 - c[i][1] / c[i][2]) * 0.5 * m_viewport.Height + 0.5;
    }
    m_raster.Line(m_frame, Shade(), sx[0], sy[0], sx[1], sy[1], colour, colour);
}

// Draws a frame one pixel thick inside the given rectangle. A negative size reaches left or up
// from the position: x = 10 with width -4 covers 6 to 9.
void SoftRenderer::RenderBox(const tPoint* position, const tPoint* size, u32 colour, u32)
{
    FlushTexts();
    if (!m_ready || !position || !size) return;
    // In 64 bits, so that a box reaching past the 32-bit range keeps its sides.
    i64 x = position->x, y = position->y, w = size->x, h = size->y;
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    if (w == 0 || h == 0) return;
    const u32 c[4] = {colour, colour, colour, colour};
    auto bar = [&](i64 bx, i64 by, i64 bw, i64 bh) {
        const double x0 = double(bx) + m_offset.x, y0 = double(by) + m_offset.y;
        m_raster.FillRect(m_frame, Shade(), x0, y0, x0 + double(bw), y0 + double(bh), c);
    };
    // The bars never overlap, as a pixel drawn twice would show when blended. A 4 x 3 box has 4
    // pixels above, 4 below and 1 at either side; a box one pixel high is the top bar alone.
    bar(x, y, w, 1);
    if (h > 1) bar(x, y + h - 1, w, 1);
    if (h > 2) {
        bar(x, y + 1, 1, h - 2);
        if (w > 1) bar(x + w - 1, y + 1, 1, h - 2);
    }
}

void SoftRenderer::RenderRect(i32 x, i32 y, i32 width, i32 height, u32 colour1, u32 colour2, u32 colour3,
                              u32 colour4, u32)
{
    FlushTexts();
    if (!m_ready || width <= 0 || height <= 0) return;
    const u32 c[4] = {colour1, OrFirst(colour2, colour1), OrFirst(colour3, colour1), OrFirst(colour4, colour1)};
    const double x0 = double(x) + m_offset.x, y0 = double(y) + m_offset.y;
    m_raster.FillRect(m_frame, Shade(), x0, y0, x0 + width, y0 + height, c);
}

// Unlike the other quads with four colours, this one takes them as given: 0 stays 0 and does not
// fall back to the first corner's.
void SoftRenderer::RenderQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                                u32 colour1, u32 colour2, u32 colour3, u32 colour4)
{
    FlushTexts();
    if (!m_ready || !tl || !tr || !bl || !br) return;
    const Vertex3 q[4] = {{*tl, 0, 0, colour1}, {*tr, 0, 0, colour2}, {*bl, 0, 0, colour3}, {*br, 0, 0, colour4}};
    DrawQuad3D(q, nullptr);
}

// Draws part of a texture in 2-D. Flags of -1 mean the section's own, a negative width or height
// means its natural size, and a size of 0 draws nothing.
void SoftRenderer::RenderSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 width, i32 height,
                                 i32 flags, u32)
{
    FlushTexts();
    if (!m_ready || !section) return;
    SoftTexture* tex = Live(section->Texture);
    // Without a live texture nothing is drawn, whereas RenderSection3D goes on with a plain
    // coloured quad.
    if (!tex) return;
    // A copy, so that other flags do not change the caller's section.
    XTextureSection s = *section;
    if (flags != -1) s.Flags = u32(flags);
    const i32 w = width < 0 ? s.EffectiveWidth() : width;
    const i32 h = height < 0 ? s.EffectiveHeight() : height;
    if (w <= 0 || h <= 0) return;
    XTexCoord uv[4];
    XTextureSection::TextureCoordinates(s, uv);
    const u32 c[4] = {colour, colour, colour, colour};
    // In 64 bits, as the other 2-D entry points add the offset.
    const f32 x0 = f32(i64(x) + m_offset.x), y0 = f32(i64(y) + m_offset.y);
    DrawQuad2D(x0, y0, x0 + f32(w), y0 + f32(h), uv, c, tex);
}

void SoftRenderer::RenderSection3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                                   const XTextureSection* section, u32 colour1, u32 colour2, u32 colour3,
                                   u32 colour4, i32 flags)
{
    FlushTexts();
    if (!m_ready || !tl || !tr || !bl || !br) return;
    XTexCoord uv[4];
    SoftTexture* tex = nullptr;
    if (section) {
        XTextureSection s = *section;
        if (flags != -1) s.Flags = u32(flags);
        tex = Live(s.Texture);
        XTextureSection::TextureCoordinates(s, uv);
    }
    const Vertex3 q[4] = {{*tl, uv[0].u, uv[0].v, colour1},
                          {*tr, uv[1].u, uv[1].v, OrFirst(colour2, colour1)},
                          {*bl, uv[2].u, uv[2].v, OrFirst(colour3, colour1)},
                          {*br, uv[3].u, uv[3].v, OrFirst(colour4, colour1)}};
    DrawQuad3D(q, tex);
}

void SoftRenderer::RenderTexturedQuad(f32 x, f32 y, f32 width, f32 height, const XTexCoord uv[4], u32 colour1,
                                      u32 colour2, u32 colour3, u32 colour4, u32)
{
    FlushTexts();
    if (!m_ready || !uv) return;
    const u32 c[4] = {colour1, OrFirst(colour2, colour1), OrFirst(colour3, colour1), OrFirst(colour4, colour1)};
    // The letter is stored before the offset is added, since DrawTextPicture adds the offset when
    // it places the finished picture.
    if (m_recording) {
        m_recording->push_back({m_texture, x, y, width, height, {uv[0], uv[1], uv[2], uv[3]}, {c[0], c[1], c[2], c[3]}});
        return;
    }
    const f32 x0 = x + f32(m_offset.x), y0 = y + f32(m_offset.y);
    DrawQuad2D(x0, y0, x0 + width, y0 + height, uv, c, m_texture);
}

void SoftRenderer::RenderTexturedQuad3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                                        const XTexCoord* uvTopLeft, const XTexCoord* uvBottomRight, u32 colour)
{
    FlushTexts();
    if (!m_ready || !tl || !tr || !bl || !br || !uvTopLeft || !uvBottomRight) return;
    const f32 u0 = uvTopLeft->u, v0 = uvTopLeft->v, u1 = uvBottomRight->u, v1 = uvBottomRight->v;
    // Two opposite corners give all four: the top right takes u from the bottom right and v from
    // the top left, the bottom left the reverse.
    const Vertex3 q[4] = {{*tl, u0, v0, colour}, {*tr, u1, v0, colour}, {*bl, u0, v1, colour}, {*br, u1, v1, colour}};
    DrawQuad3D(q, m_texture);
}

// Saves the last presented frame, so drawing done since then is not in it. Before the first
// Present the picture is black.
bool SoftRenderer::SaveScreenshot(const char* fileName)
{
    FlushTexts();
    if (!m_ready || !fileName || !*fileName) return false;
    ImageData frame;
    frame.AttachData(m_width, m_height, m_width * 4, IF_X8R8G8B8, reinterpret_cast<u8*>(m_presented.data()));
    if (!FormatTGAInstance().Save(Kelb::String(fileName), &frame, nullptr)) {
        DebugLog("SoftRenderer::SaveScreenshot could not write %s", fileName);
        return false;
    }
    return true;
}

bool SoftRenderer::CopyFrameToImage(ImageData* image)
{
    FlushTexts();
    if (!m_ready || !image || m_width <= 0 || m_height <= 0 || m_presented.size() < size_t(m_width) * size_t(m_height))
        return false;
    if (!image->CreateData(m_width, m_height, IF_X8R8G8B8, 0))
        return false;
    // Copied row by row through RowAddress, so the image's rows need not lie as tightly as the
    // frame's.
    for (i32 y = 0; y < m_height; ++y)
        std::memcpy(image->RowAddress(y), m_presented.data() + size_t(y) * size_t(m_width), size_t(m_width) * 4);
    return true;
}

u32 SoftRenderer::DisplayModeCount() { return m_ready ? u32(m_modes.size()) : 0u; }

// The size is in bytes, and as many whole modes are written as fit. A buffer too small for one
// gives false.
bool SoftRenderer::EnumDisplayModes(XDisplayMode* modes, u32 size)
{
    if (!m_ready || !modes) return false;
    const size_t n = std::min<size_t>(m_modes.size(), size / sizeof(XDisplayMode));
    for (size_t i = 0; i < n; ++i) modes[i] = m_modes[i];
    return n > 0 || m_modes.empty();
}

void SoftRenderer::GetDisplayMode(XDisplayMode* mode)
{
    if (!mode) return;
    *mode = XDisplayMode{};
    if (!m_ready) return;
    mode->Width = u32(m_width);
    mode->Height = u32(m_height);
    mode->Format = ImageFormat();
    mode->FullScreen = IsFullscreen() ? 1 : 0;
}

// Shifts later 2-D drawing and texts; the 3-D calls do not read it.
void SoftRenderer::SetOffset(const tPoint* offset)
{
    FlushTexts();
    if (m_ready && offset) m_offset = *offset;
}

void SoftRenderer::GetOffset(tPoint* offset)
{
    if (offset) *offset = m_ready ? m_offset : tPoint{};
}

void SoftRenderer::SetVirtualSize(const tPoint* size)
{
    FlushTexts();
    if (m_ready && size) m_virtualSize = *size;
}

void SoftRenderer::SetOutputRect(const tRect* rect)
{
    FlushTexts();
    if (m_ready && rect) m_outputRect = *rect;
}

bool SoftRenderer::IsLive(const XTexture* texture) const
{
    return texture && m_textures.count(const_cast<XTexture*>(texture)) != 0;
}

// Looks the pointer up by its value without following it, so a destroyed texture gives null. The
// cast holds because MakeTexture alone fills the set.
SoftTexture* SoftRenderer::Live(XTexture* texture) const
{
    if (!texture || !m_textures.count(texture)) return nullptr;
    return static_cast<SoftTexture*>(texture);
}

// Gives the raster its view of a texture, empty for none. The two functions capture nothing and
// get the texture back as owner, so the result may be used only while the texture lives.
TexelSource SoftRenderer::Texels(SoftTexture* texture) const
{
    if (!texture) return {};
    auto scaled = [](const void* owner, u32 k) { return static_cast<const SoftTexture*>(owner)->ScaledByGrey(k); };
    auto opaque = [](const void* owner, i32 u0, i32 v0, i32 u1, i32 v1) {
        return static_cast<const SoftTexture*>(owner)->OpaqueWithin(u0, v0, u1, v1);
    };
    return {texture->Argb(), texture->Width(), texture->Height(), scaled, texture, opaque};
}

Shading SoftRenderer::Shade() const { return {m_blend, m_colourOp == kColourOpFlat}; }

void SoftRenderer::ListModes()
{
    m_modes.clear();
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        // On an error SDL returns a negative count and the loop does not run.
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode dm;
            if (SDL_GetDisplayMode(0, i, &dm) != 0) continue;
            XDisplayMode m{u32(dm.w), u32(dm.h), DepthToImageFormat(SDL_BITSPERPIXEL(dm.format)), 1};
            if (m.Format == 0) m.Format = IF_X8R8G8B8;
            m_modes.push_back(m);
        }
    }
    // Without SDL video or a readable mode, the frame's own size is offered, so the list is never
    // empty.
    if (m_modes.empty()) m_modes.push_back({u32(m_width), u32(m_height), u32(IF_X8R8G8B8), 0});
}

// Cuts the viewport down to the frame. In a frame 800 wide, a viewport at 700 with width 200 gives
// 700 to 800. The sums are in 64 bits, so a huge viewport cannot wrap round.
void SoftRenderer::UpdateClip()
{
    const i64 l = std::max<i64>(0, m_viewport.X), t = std::max<i64>(0, m_viewport.Y);
    const i64 r = std::min<i64>(m_width, i64(m_viewport.X) + m_viewport.Width);
    const i64 b = std::min<i64>(m_height, i64(m_viewport.Y) + m_viewport.Height);
    // A viewport wholly outside ends as an empty clip inside the frame: at X = 900 in a frame 800
    // wide both sides are 800.
    m_frame.clipL = i32(std::min<i64>(l, m_width));
    m_frame.clipT = i32(std::min<i64>(t, m_height));
    m_frame.clipR = i32(std::max<i64>(r, m_frame.clipL));
    m_frame.clipB = i32(std::max<i64>(b, m_frame.clipT));
}

void SoftRenderer::Combined()
{
    if (m_combinedValid) return;
    // Points are multiplied as rows from the left, so the world matrix applies first.
    m_combined = m_world * m_view * m_projection;
    m_combinedValid = true;
}

// Corners go top left, top right, bottom left, bottom right, the order uv and colours share. The
// caller has already added the offset.
void SoftRenderer::DrawQuad2D(f32 x0, f32 y0, f32 x1, f32 y1, const XTexCoord uv[4], const u32 colours[4],
                              SoftTexture* texture)
{
    RasterVertex q[4];
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].u = uv[i].u;
        q[i].v = uv[i].v;
        q[i].colour = colours[i];
    }
    m_raster.Quad(m_frame, Shade(), Texels(texture), q);
}

// Transforms four corners and draws them as one quad when all lie in front of the viewer.
// Otherwise the quad is split into two triangles, as the raster must not be given a corner with w
// near 0 or below.
void SoftRenderer::DrawQuad3D(const Vertex3 q[4], SoftTexture* texture)
{
    Combined();
    const matrix4& m = m_combined;
    ClipVertex cv[4];
    bool allVisible = true;
    for (int i = 0; i < 4; ++i) {
        const vector3& p = q[i].p;
        ClipVertex& c = cv[i];
        c.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        c.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        c.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        c.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        c.u = q[i].u;
        c.v = q[i].v;
        const u32 col = q[i].colour;
        c.c[0] = col >> 24;
        c.c[1] = (col >> 16) & 255;
        c.c[2] = (col >> 8) & 255;
        c.c[3] = col & 255;
        if (c.w < kMinW) allVisible = false;
    }
    const Shading shade = Shade();
    const TexelSource tex = Texels(texture);
    // Window coordinates: pixel centres lie on whole numbers, the raster puts them at +0.5.
    auto toRaster = [&](const ClipVertex& c, bool packColour = true) {
        RasterVertex r;
        const double iw = 1.0 / c.w;
        r.x = m_viewport.X + (c.x * iw + 1.0) * 0.5 * m_viewport.Width + 0.5;
        r.y = m_viewport.Y + (1.0 - c.y * iw) * 0.5 * m_viewport.Height + 0.5;
        r.invW = iw;
        r.u = c.u;
        r.v = c.v;
        // Corners made by clipping have mixed colours and need packing; an uncut quad keeps its
        // own, which saves the rounding.
        if (packColour) r.colour = PackColour(c.c);
        return r;
    };
    if (allVisible) {
        RasterVertex r[4];
        for (int i = 0; i < 4; ++i) {
            r[i] = toRaster(cv[i], false);
            r[i].colour = q[i].colour;
        }
        // A quad wholly beside the clip covers no pixel centre there (they lie half a pixel
        // inside it): it is not set up at all.
        if (Beside(r, m_frame)) return;
        m_raster.Quad(m_frame, shade, tex, r);
        return;
    }
    // Clip both triangles against the plane w = kMinW and fan the remains.
    const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
    // The two triangles share the side between corners 1 and 2 and turn the same way round.
    for (const auto& t : tris) {
        ClipVertex in[3] = {cv[t[0]], cv[t[1]], cv[t[2]]};
        // Cutting a triangle by one plane leaves at most four corners.
        ClipVertex out[4];
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % 3];
            const bool ina = a.w >= kMinW, inb = b.w >= kMinW;
            if (ina) out[n++] = a;
            // Where an edge crosses the plane, the crossing joins the list in order. With w of 1,
            // 1 and -1 two corners stay and two crossings are added, giving two triangles; with
            // two corners behind, one triangle is left.
            if (ina != inb) out[n++] = Lerp(a, b, (kMinW - a.w) / (b.w - a.w));
        }
        // Fewer than three corners, as when the whole triangle is behind, draw nothing.
        for (int i = 1; i + 1 < n; ++i)
            m_raster.Triangle(m_frame, shade, tex, toRaster(out[0]), toRaster(out[i]), toRaster(out[i + 1]));
    }
}

} // namespace SoftRender
