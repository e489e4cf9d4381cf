/*
 * Connects the GUI's function-pointer hooks to the asset loader, the text tables and the large
 * textures. InstallGUIHooks writes the functions into the tables behind GUI::Assets() and
 * GUI::TextTable(). The asset lookups are handed a service and find nothing unless it is an
 * IAssetLoader. Backgrounds made through the hook enter themselves in a shared list, by which
 * ReleaseGUIBackgrounds reaches those that still exist.
 */
#include "framework/GUIHooks.h"

#include <algorithm>
#include <vector>

#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"
#include "framework/Database.h"
#include "framework/Framework.h"
#include "gui/AssetAccess.h"
#include "gui/Loader.h"
#include "math/render/HugeTexture.h"

namespace Kelb::Gamebase {

namespace {

using Morvane::Asset::IAssetLoader;

// A background image on a large texture.
class HugeBackground : public GUI::IBackgroundImage {
public:
    // The destructor takes the entry out again, so ReleaseGUIBackgrounds meets no deleted
    // background.
    HugeBackground() { Live().push_back(this); }
    ~HugeBackground() override { std::erase(Live(), this); }

    bool HasParts() const override { return !texture.Parts().empty(); }
    bool HasRenderer() const override { return texture.Renderer() != nullptr; }
    void SetRenderer(XRenderer* renderer, GUI::FrameEventProducer* producer) override
    {
        texture.SetRenderer(renderer, producer);
    }
    Kelb::String FileName() const override { return texture.FileName(); }
    void ReleaseTextures() override { texture.ReleaseTextures(); }
    bool Load(const Kelb::String& fileName, i32 partWidth, i32 partHeight) override
    {
        return texture.Load(fileName.CStr(), partWidth, partHeight);
    }
    void Display(XRenderer* renderer, i32 x, i32 y, u32 colour) override { texture.Display(renderer, x, y, colour); }

    static std::vector<HugeBackground*>& Live()
    {
        static std::vector<HugeBackground*> live;
        return live;
    }

    // Starts without a renderer; one arrives through SetRenderer, and HasRenderer tells whether it
    // has.
    XHugeTexture texture {nullptr, nullptr};
};

// Null for a null service as well as for one of another kind, which the hooks below treat as "not
// found".
IAssetLoader* LoaderOf(Kelb::IService* service)
{
    return dynamic_cast<IAssetLoader*>(service);
}

// The service only decides whether there is an answer; the font itself is looked up by name
// through XAssetAccessors.
XFont* FontHook(Kelb::IService* service, const char* name)
{
    return LoaderOf(service) && name ? XAssetAccessors::Font(name) : nullptr;
}

bool SectionHook(Kelb::IService* service, const char* name, XTextureSection* out)
{
    IAssetLoader* loader = LoaderOf(service);
    // The name is checked with the loader first, so Section is asked only for a section that
    // exists. On false, out stays untouched.
    if (!loader || !name || !loader->AssetByName(Morvane::Asset::kAssetImageSection, name)) {
        return false;
    }
    // A null out makes the call a pure test for existence.
    if (out) {
        *out = XAssetAccessors::Section(name);
    }
    return true;
}

// Searches the loader's image elements in order and takes the first whose "Name" matches, even if
// its "File" is empty. When none matches, out is left as it was.
bool ImageFileHook(Kelb::IService* service, const char* name, Kelb::String* out)
{
    IAssetLoader* loader = LoaderOf(service);
    if (!loader || !name) {
        return false;
    }
    for (i32 i = 0; i < loader->AssetCount(Morvane::Asset::kAssetImage); ++i) {
        Kelb::Strings::XMLElement* element = loader->Element(Morvane::Asset::kAssetImage, i);
        if (!element || !Morvane::Asset::XAsset::SameName(element->Attribute("Name").CStr(), name)) {
            continue;
        }
        const Kelb::String file = element->Attribute("File");
        // The framework is reached through the registry behind the "Application" service. If
        // either is absent, the "File" text goes out as written, for example "pics/a.png" without
        // the application's path.
        auto* registry = dynamic_cast<LocalRegistry*>(Kelb::Service::Environment::Instance()->Service("Application"));
        Framework* framework = registry ? Framework::FromRegistry(registry) : nullptr;
        if (out) {
            *out = framework ? framework->AppPath(file) : file;
        }
        return true;
    }
    return false;
}

GUI::IBackgroundImage* MakeBackground()
{
    // The list in Live() does not own the object; deleting it is up to the caller.
    return new HugeBackground;
}

// A null table gives an empty text, so the caller needs no check of its own.
Kelb::String TableText(Kelb::Database::Table* table, u32 row, u32 language)
{
    Kelb::String text;
    if (table) {
        table->Text(text, row, language);
    }
    return text;
}

void TableLanguage(Kelb::Database::Table* table, u32 language)
{
    if (table) {
        table->SetLanguage(language);
    }
}

} // namespace

void InstallGUIHooks()
{
    GUI::AssetHooks& assets = GUI::Assets();
    // Each entry is tested by itself: an application can supply its own font hook and still get
    // the other defaults. A second call changes nothing.
    if (!assets.font) {
        assets.font = &FontHook;
    }
    if (!assets.section) {
        assets.section = &SectionHook;
    }
    if (!assets.imageFile) {
        assets.imageFile = &ImageFileHook;
    }
    if (!assets.makeBackground) {
        assets.makeBackground = &MakeBackground;
    }
    GUI::TextTableHooks& texts = GUI::TextTable();
    if (!texts.text) {
        texts.text = &TableText;
    }
    if (!texts.setLanguage) {
        texts.setLanguage = &TableLanguage;
    }
}

void ReleaseGUIBackgrounds()
{
    for (HugeBackground* background : HugeBackground::Live()) {
        // Textures go while the texture object still has its renderer; only then are renderer and
        // producer cleared. The background itself stays alive and listed.
        background->texture.ReleaseTextures();
        background->texture.SetRenderer(nullptr, nullptr);
    }
}

} // namespace Kelb::Gamebase
