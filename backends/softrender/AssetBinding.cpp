/*
 * Turns the image, section and font entries of an asset project into textures, filled section
 * records and fonts of one renderer, and undoes that again. Bind runs images, then sections, then
 * fonts; sections find their texture through the name map that the image pass fills. Teardown has
 * two entries, Release and LoaderRemoved, which differ in how far the loader's objects may still
 * be touched, and both end in Forget. Renderer, environment and loader are borrowed pointers, set
 * together in Bind and cleared together in Forget, so a null loader means nothing is bound.
 */
#include "backends/softrender/AssetBinding.h"

#include "backends/softrender/SoftRenderer.h"

#include <set>

#include "Common/Grafik/ImageFormatManager.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/DebugLog.h"
#include "math/render/BasicFont.h"

using namespace Morvane::Asset;
using BackEnd::AssetAttribute;
using BackEnd::AssetNumber;

namespace SoftRender {

namespace {

// A font asset: answers "Font" with its font.
class FontAsset : public XAsset {
public:
    explicit FontAsset(std::unique_ptr<XBasicFont> font) : m_font(std::move(font)) {}
    void* Interface(const char* name) override { return SameName(name, "Font") ? m_font.get() : nullptr; }
    XBasicFont* Font() const { return m_font.get(); }

private:
    // Sole owner of the font: m_fonts keeps plain pointers to it, which dangle once this asset is
    // deleted.
    std::unique_ptr<XBasicFont> m_font;
};

// The image loader that fonts are given: a square font reads its image and then has the
// renderer load the same file as its texture, so the renderer is told of the image it may
// use instead of reading the file again.
class FontImageLoader : public Kelb::Graphic::IImageFormatManager {
public:
    FontImageLoader(Kelb::Graphic::IImageFormatManager* inner, SoftRenderer* renderer)
        : m_inner(inner), m_renderer(renderer)
    {
    }
    Kelb::String FileTypeDescription(const Kelb::String& fileName) override
    {
        return m_inner->FileTypeDescription(fileName);
    }
    Kelb::Graphic::ImageData* Load(const Kelb::String& fileName, Kelb::Graphic::IAbstractFormat** formatOut) override
    {
        Kelb::Graphic::ImageData* image = m_inner->Load(fileName, formatOut);
        // The renderer only borrows the image, which still goes to the caller; LoadFont withdraws
        // the offer once the font has finished loading. With another kind of renderer m_renderer
        // is null and the image just passes through.
        if (image && m_renderer) m_renderer->OfferImage(fileName.CStr(), image);
        return image;
    }
    Kelb::Graphic::tImageSet* LoadSet(const Kelb::String& fileName, Kelb::Graphic::IAbstractFormat** formatOut) override
    {
        return m_inner->LoadSet(fileName, formatOut);
    }
    bool Save(const Kelb::String& fileName, const Kelb::Graphic::ImageData* image) override
    {
        return m_inner->Save(fileName, image);
    }

private:
    Kelb::Graphic::IImageFormatManager* m_inner;
    SoftRenderer* m_renderer;
};

} // namespace

// A binding still bound here uses its environment and renderer once more, so both must outlive it.
AssetBinding::~AssetBinding() { Release(); }

void AssetBinding::Bind(XRenderer& renderer, Kelb::IEnvironment* environment)
{
    // Binding again first gives back the earlier textures and fonts; on an unbound object this
    // does nothing.
    Release();
    IAssetLoader* loader = BackEnd::AssetLoaderOf(environment);
    if (!loader) return;
    m_renderer = &renderer;
    m_environment = environment;
    m_loader = loader;
    BindImages();
    BindSections();
    BindFonts();
}

void AssetBinding::BindImages()
{
    for (i32 i = 0; i < m_loader->AssetCount(kAssetImage); ++i) {
        const u32 index = u32(i);
        const Kelb::String name = AssetAttribute(m_loader, kAssetImage, index, "Name");
        const Kelb::String file = AssetAttribute(m_loader, kAssetImage, index, "File");
        XAsset* existing = m_loader->AssetAt(kAssetImage, index);
        auto* asset = dynamic_cast<XAssetImage*>(existing);
        // An empty slot is fine and gets an object further down; only a foreign type is skipped,
        // before any texture is made for it.
        if (existing && !asset) {
            DebugLog("SoftRenderer::Initialize Image %s is held by another object", name.CStr());
            continue;
        }
        const Kelb::String path = BackEnd::ProjectPath(m_environment, file);
        const u32 key = AssetNumber(m_loader, kAssetImage, index, "ColorKey");
        XTexture* texture = nullptr;
        // The framework has read the pixels of some images already: not read twice.
        auto* soft = dynamic_cast<SoftRenderer*>(m_renderer);
        if (file.Length() && soft && asset && asset->context.Width() > 0 && asset->context.Data())
            texture = soft->TextureFromImage(asset->context, Kelb::Graphic::IF_A8R8G8B8, key, 0, 0, path.CStr());
        // Also the fallback when the pixels in memory gave no texture. An entry without a file
        // name gets neither attempt and is logged below.
        if (!texture && file.Length()) texture = m_renderer->LoadTexture(path.CStr(), Kelb::Graphic::IF_A8R8G8B8, key, 0, 0);
        if (!texture) {
            DebugLog("SoftRenderer::Initialize Image %s: no texture from \"%s\"", name.CStr(), path.CStr());
            continue;
        }
        if (!asset) {
            // Images the framework keeps no pixels of still get an object for their texture.
            asset = new XAssetImage;
            m_owned.Set(m_loader, kAssetImage, index, asset);
        }
        asset->texture = texture;
        // The texture is kept beside the asset so that Forget can destroy it without reading the
        // asset, which may be deleted by then.
        m_images.push_back({index, asset, texture});
        // With duplicate names the later image wins for the sections; the earlier texture stays in
        // m_images and is still destroyed.
        m_textureByImage[name] = texture;
    }
}

void AssetBinding::BindSections()
{
    for (i32 i = 0; i < m_loader->AssetCount(kAssetImageSection); ++i) {
        const u32 index = u32(i);
        const Kelb::String name = AssetAttribute(m_loader, kAssetImageSection, index, "Name");
        const Kelb::String image = AssetAttribute(m_loader, kAssetImageSection, index, "Image");
        auto found = m_textureByImage.find(image);
        if (found == m_textureByImage.end()) {
            DebugLog("SoftRenderer::Initialize Section %s: image %s has no texture", name.CStr(), image.CStr());
            continue;
        }
        XTexture* texture = found->second;
        using Kelb::Convert::ToI32;
        const i32 x = ToI32(AssetAttribute(m_loader, kAssetImageSection, index, "X"), 10);
        const i32 y = ToI32(AssetAttribute(m_loader, kAssetImageSection, index, "Y"), 10);
        const i32 w = ToI32(AssetAttribute(m_loader, kAssetImageSection, index, "W"), 10);
        const i32 h = ToI32(AssetAttribute(m_loader, kAssetImageSection, index, "H"), 10);
        // The sums are taken in 64 bits so that huge attributes cannot wrap round and pass. On a
        // texture 256 wide, x 192 with w 64 gives 256 and fits; x 193 gives 257 and is refused.
        const bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && i64(x) + w <= texture->Width() &&
                            i64(y) + h <= texture->Height();
        if (!inside) {
            DebugLog("SoftRenderer::Initialize Section %s (%d, %d, %d, %d) does not lie inside image %s", name.CStr(),
                     x, y, w, h, image.CStr());
            continue;
        }
        XAsset* asset = m_loader->AssetAt(kAssetImageSection, index);
        // The cast from void* relies on "Section" being answered with exactly an XTextureSection
        // pointer; a null answer skips the entry.
        XTextureSection* record = asset ? static_cast<XTextureSection*>(asset->Interface("Section")) : nullptr;
        if (asset && !record) {
            DebugLog("SoftRenderer::Initialize Section %s is held by another object", name.CStr());
            continue;
        }
        if (!asset) {
            auto* section = new XAssetImageSection;
            m_owned.Set(m_loader, kAssetImageSection, index, section);
            asset = section;
            record = &section->section;
        }
        *record = {texture, w, h, x, y, AssetNumber(m_loader, kAssetImageSection, index, "Flags")};
        m_sections.push_back({index, asset, record});
    }
}

void AssetBinding::BindFonts()
{
    for (i32 i = 0; i < m_loader->AssetCount(kAssetFont); ++i) {
        const u32 index = u32(i);
        const Kelb::String name = AssetAttribute(m_loader, kAssetFont, index, "Name");
        if (m_loader->AssetAt(kAssetFont, index)) {
            DebugLog("SoftRenderer::Initialize Font %s is held by another object", name.CStr());
            continue;
        }
        LoadFont(index, name);
    }
}

// Returns null and leaves the slot empty when no file is named or loading fails. On success the
// loader's slot gets the FontAsset and m_fonts a plain pointer for the later texture cleanup.
XFont* AssetBinding::LoadFont(u32 index, const Kelb::String& name)
{
    const Kelb::String file = AssetAttribute(m_loader, kAssetFont, index, "File");
    const Kelb::String square = AssetAttribute(m_loader, kAssetFont, index, "Square");
    const u32 flags = AssetNumber(m_loader, kAssetFont, index, "Flags");
    const u32 key = AssetNumber(m_loader, kAssetFont, index, "ColorKey");
    const Kelb::String path = BackEnd::ProjectPath(m_environment, file);
    auto font = std::make_unique<XBasicFont>(m_renderer, FontEnvironment());
    bool loaded = false;
    if (file.Length()) {
        // "Square" 1: a 16 x 16-cell image; 0: a font file; absent: a font file, else an image.
        if (square != Kelb::String("1")) loaded = font->Load(path, flags, key);
        // "Square" 1 comes here directly and 0 never does; any other value behaves like an absent
        // one and tries both ways.
        if (!loaded && square != Kelb::String("0")) loaded = font->LoadFontSquare(path, flags, key);
        // The image the font read is gone now.
        if (auto* soft = dynamic_cast<SoftRenderer*>(m_renderer)) soft->OfferImage(nullptr, nullptr);
    }
    if (!loaded) {
        DebugLog("SoftRenderer::Initialize Font %s: cannot load \"%s\"", name.CStr(), path.CStr());
        return nullptr;
    }
    // Taken before the move below, which leaves font null.
    XBasicFont* result = font.get();
    m_owned.Set(m_loader, kAssetFont, index, new FontAsset(std::move(font)));
    m_fonts.push_back(result);
    return result;
}

// Built on first use and shared by the fonts of one binding. Forget drops it, since its loader
// holds this binding's renderer and inner image loader.
Kelb::IEnvironment* AssetBinding::FontEnvironment()
{
    if (!m_fontEnvironment) {
        IImageFormatManager* inner = nullptr;
        if (m_environment)
            if (Kelb::IService* service = m_environment->Service("ImageLoader"))
                inner = static_cast<IImageFormatManager*>(service);
        if (!inner) inner = ImageFormatManager::Instance();
        m_fontLoader = std::make_unique<FontImageLoader>(inner, dynamic_cast<SoftRenderer*>(m_renderer));
        m_fontEnvironment = std::make_unique<Kelb::Service::Environment>();
        m_fontEnvironment->SetService("ImageLoader", m_fontLoader.get());
    }
    return m_fontEnvironment.get();
}

void AssetBinding::DestroyFontTextures()
{
    // Letters usually share a page, so the set makes sure each texture is destroyed once. The
    // pages are found through the fonts, so this must run before m_owned gives the fonts back.
    std::set<XTexture*> pages;
    for (XFont* font : m_fonts) {
        auto* basic = static_cast<XBasicFont*>(font);
        for (u32 code = 0; code < 256; ++code)
            if (const XBasicFont::Letter* letter = basic->FindLetter(u8(code)))
                if (letter->section.Texture) pages.insert(letter->section.Texture);
    }
    for (XTexture* page : pages) m_renderer->DestroyTexture(page);
    m_fonts.clear();
}

void AssetBinding::Release()
{
    if (!m_loader) return;
    if (BackEnd::AssetLoaderOf(m_environment) != m_loader) {
        // The loader left without telling us: the builder has released the project.
        DestroyFontTextures();
        // The recorded assets may be gone already, so this path writes to none of them and passes
        // no loader.
        m_owned.Release(nullptr, true);
        Forget();
        return;
    }
    // Records lose their textures before the textures go: sections, then images.
    for (const Section& s : m_sections)
        if (m_loader->AssetAt(kAssetImageSection, s.index) == s.asset) s.record->Texture = nullptr;
    for (const Image& image : m_images)
        if (m_loader->AssetAt(kAssetImage, image.index) == image.asset) image.asset->texture = nullptr;
    DestroyFontTextures();
    m_owned.Release(m_loader, false);
    Forget();
}

void AssetBinding::LoaderRemoved(Kelb::IService* loader)
{
    // Both sides are compared as IService pointers, and the removal of any other service is
    // ignored.
    if (!m_loader || static_cast<Kelb::IService*>(m_loader) != loader) return;
    DestroyFontTextures();
    m_owned.Release(m_loader, true);
    Forget();
}

void AssetBinding::Forget()
{
    // Needs m_renderer, so it comes before the pointers are cleared; both callers have checked
    // that something is bound.
    for (const Image& image : m_images) m_renderer->DestroyTexture(image.texture);
    m_images.clear();
    m_sections.clear();
    m_textureByImage.clear();
    m_fonts.clear();
    if (m_fontEnvironment) {
        // The environment refers to the loader by plain pointer, so the entry goes before
        // m_fontLoader is destroyed.
        m_fontEnvironment->RemoveService("ImageLoader");
        m_fontEnvironment.reset();
    }
    m_fontLoader.reset();
    m_loader = nullptr;
    m_environment = nullptr;
    m_renderer = nullptr;
}

} // namespace SoftRender
