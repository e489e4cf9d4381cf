// The asset project as a renderer sees it: one texture per image asset, the records of
// the image sections, and a font per font asset.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "backends/BackEndAssets.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "backends/XRenderer.h"
#include "foundation/Service.h"

namespace SoftRender {

class AssetBinding {
public:
    AssetBinding() = default;
    AssetBinding(const AssetBinding&) = delete;
    AssetBinding& operator=(const AssetBinding&) = delete;
    ~AssetBinding();

    // Binds the assets of the environment's "AssetLoader"; nothing without one.
    void Bind(XRenderer& renderer, Kelb::IEnvironment* environment);
    // Clears the records and destroys the textures and fonts made by Bind (sections first).
    void Release();
    // The loader is being removed: the asset builder has deleted its image and section
    // objects already, so only our own fonts go back.
    void LoaderRemoved(Kelb::IService* loader);
    bool IsBound() const { return m_loader != nullptr; }

private:
    struct Image {
        u32 index;
        Morvane::Asset::XAssetImage* asset;
        XTexture* texture;
    };
    struct Section {
        u32 index;
        Morvane::Asset::XAsset* asset;
        XTextureSection* record;
    };

    void BindImages();
    void BindSections();
    void BindFonts();
    XFont* LoadFont(u32 index, const Kelb::String& name);
    Kelb::IEnvironment* FontEnvironment();
    void DestroyFontTextures();
    // Drops every record; textures of fonts and images are destroyed.
    void Forget();

    XRenderer* m_renderer = nullptr;
    Kelb::IEnvironment* m_environment = nullptr;
    Morvane::Asset::IAssetLoader* m_loader = nullptr;
    std::vector<Image> m_images;
    std::map<Kelb::String, XTexture*> m_textureByImage;
    std::vector<Section> m_sections;
    std::vector<XFont*> m_fonts;
    BackEnd::OwnedAssets m_owned;
    // The fonts' environment: their image loader tells the renderer of each image read.
    std::unique_ptr<Kelb::Service::Environment> m_fontEnvironment;
    std::unique_ptr<Kelb::Graphic::IImageFormatManager> m_fontLoader;
};

} // namespace SoftRender
