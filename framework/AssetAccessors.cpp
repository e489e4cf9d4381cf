/*
 * Finds assets by name through the "AssetLoader" service and returns the part a caller asks for,
 * with a default value when something is missing. Lookup serves asset classes known here by
 * casting to them, while BackEndInterface asks back-end assets for a named part as an untyped
 * pointer. The loader is fetched anew on each call and nothing found is cached. Some accessors
 * return copies and others return pointers into the asset, which are usable only while that asset
 * exists.
 */
#include "framework/AssetAccessors.h"

#include "foundation/DebugLog.h"
#include "framework/AssetLoader.h"

using namespace Morvane::Asset;

namespace {

IAssetLoader* FindLoader()
{
    // The cast gives null for a missing service as well as for one of another type, so callers
    // need a single test.
    return dynamic_cast<IAssetLoader*>(Kelb::Service::Environment::Instance()->Service("AssetLoader"));
}

// The asset of that type and name as T, logging the two failure lines of an accessor.
template <class T>
T* Lookup(i32 type, const Kelb::String& name, const char* missingLoader, const char* notFound)
{
    // notFound is itself used as the format and must hold exactly one %s for the name;
    // missingLoader is printed as plain text. An asset of another class than T counts as not
    // found.
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("%s", missingLoader);
        return nullptr;
    }
    T* asset = dynamic_cast<T*>(loader->AssetByName(type, name.CStr()));
    if (!asset) {
        DebugLog(notFound, name.CStr());
    }
    return asset;
}

// An interface of a back-end asset (sound, font, mesh) by name; null when missing.
void* BackEndInterface(i32 type, const Kelb::String& name, const char* interfaceName, const char* missingLoader,
                       const char* notFound)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("%s", missingLoader);
        return nullptr;
    }
    XAsset* asset = loader->AssetByName(type, name.CStr());
    // The asset's class is unknown here, so the part comes back untyped and the caller's cast has
    // to match interfaceName.
    void* part = asset ? asset->Interface(interfaceName) : nullptr;
    // Covers a missing asset and an asset without that part alike. A part that is a number carried
    // in the pointer is also reported when it is 0.
    if (!part) {
        DebugLog(notFound, name.CStr());
    }
    return part;
}

} // namespace

XTextureSection XAssetAccessors::Section(const Kelb::String& name)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        return {};
    }
    XAsset* asset = loader->AssetByName(kAssetImageSection, name.CStr());
    // Asked through the virtual Interface instead of a cast to XAssetImageSection, so any asset
    // class that answers to "Section" will do. The answer must point to an XTextureSection,
    // because it is copied below.
    auto* section = asset ? static_cast<XTextureSection*>(asset->Interface("Section")) : nullptr;
    if (!section) {
        DebugLog("XFrameApp::Section Section (%s) not found", name.CStr());
        return {};
    }
    return *section;
}

XTexture* XAssetAccessors::Texture(const Kelb::String& name)
{
    auto* image = Lookup<XAssetImage>(kAssetImage, name, "XFrameApp::Texture No AssetLoader found",
                                      "XFrameApp::Texture Texture %s not found");
    // Null can also mean that the image exists but has no texture yet; that case is not logged.
    return image ? image->texture : nullptr;
}

Kelb::Graphic::ContextDescriptor* XAssetAccessors::Image(const Kelb::String& name)
{
    // Keeps the result from ever being null. All failed calls share this one descriptor, so a
    // caller that writes to it changes what later failed calls return.
    static Kelb::Graphic::ContextDescriptor empty;
    auto* image = Lookup<XAssetImage>(kAssetImage, name, "XFrameApp::Texture No AssetLoader found",
                                      "XFrameApp::Image Image %s not found");
    return image ? &image->context : &empty;
}

Kelb::Graphic::ContextDescriptor* XAssetAccessors::ImageSection(const Kelb::String& name)
{
    static Kelb::Graphic::ContextDescriptor empty;
    auto* section = Lookup<XAssetImageSection>(kAssetImageSection, name, "XFrameApp::Texture No AssetLoader found",
                                               "XFrameApp::ImageSection ImageSection %s not found");
    // The descriptor is a view of the image's pixels, so a caller must not free them through it.
    return section ? &section->context : &empty;
}

Kelb::Gamebase::tAnimation XAssetAccessors::Animation(const Kelb::String& name)
{
    auto* animation = Lookup<XAssetAnimation>(kAssetAnimation, name, "XFrameApp::Animation Missing AssetLoader Service",
                                              "XFrameApp::Animation Animation %s not found");
    // The whole frame list is copied, so changes to the result do not reach the asset. A missing
    // animation has no frames, which callers can test for.
    return animation ? animation->animation : Kelb::Gamebase::tAnimation();
}

XFont* XAssetAccessors::Font(const Kelb::String& name)
{
    return static_cast<XFont*>(BackEndInterface(kAssetFont, name, "Font", "XFrameApp::Font No AssetLoader found",
                                                "XFrameApp::Font Font %s not found"));
}

XAssetAccessors::SoundHandle XAssetAccessors::Sound(const Kelb::String& name)
{
    // The pointer value itself is the handle and is not dereferenced here.
    return reinterpret_cast<SoundHandle>(BackEndInterface(
        kAssetSound, name, "Sound", "XFrameApp::Sound No AssetLoader found", "XFrameApp::Sound Sound %s not found"));
}

std::uintptr_t XAssetAccessors::Mesh(const Kelb::String& name)
{
    // The value is passed on as a number, and a failed lookup gives 0.
    return reinterpret_cast<std::uintptr_t>(BackEndInterface(
        kAssetMesh, name, "Mesh", "XFrameApp::Mesh No AssetLoader found", "XFrameApp::Mesh Mesh %s not found"));
}

std::uintptr_t XAssetAccessors::VertexBuffer(const Kelb::String& name)
{
    // Uses the same mesh asset as Mesh does; only the interface name selects the other part.
    return reinterpret_cast<std::uintptr_t>(
        BackEndInterface(kAssetMesh, name, "VertexBuffer", "XFrameApp::VertexBuffer No AssetLoader found",
                         "XFrameApp::VertexBuffer VertexBuffer %s not found"));
}

BoundingBox XAssetAccessors::MeshBounds(const Kelb::String& name)
{
    auto* box = static_cast<BoundingBox*>(BackEndInterface(kAssetMesh, name, "BoundingBox",
                                                           "XFrameApp::MeshBounds No AssetLoader found",
                                                           "XFrameApp::MeshBounds MeshBounds %s not found"));
    // Unlike the mesh and vertex buffer values, this part is dereferenced, so the asset has to
    // answer with the address of a real BoundingBox. The caller gets a copy.
    return box ? *box : BoundingBox();
}

tSpline XAssetAccessors::Spline(const Kelb::String& name)
{
    auto* spline = Lookup<XAssetSpline>(kAssetSpline, name, "XFrameApp::Spline No AssetLoader found",
                                        "XFrameApp::Spline Spline %s not found");
    // A copy with its points and extra records; a missing spline has no points but keeps the
    // default flag of 1.
    return spline ? spline->spline : tSpline();
}

i32 XAssetAccessors::TilesetCount(const Kelb::String& name)
{
    auto* tileset = Lookup<XAssetTileset>(kAssetTileset, name, "XFrameApp::TilesetCount Missing AssetLoader Service",
                                          "XFrameApp::TilesetCount Tileset %s not found");
    // A result of 0 stands for an empty tileset as well as a missing one; only the log tells them
    // apart.
    return tileset ? i32(tileset->tiles.size()) : 0;
}

XTextureSection XAssetAccessors::Tile(const Kelb::String& name, u32 index) const
{
    auto* tileset = Lookup<XAssetTileset>(kAssetTileset, name, "XFrameApp::Tile Missing AssetLoader Service",
                                          "XFrameApp::Tile Tileset %s not found");
    if (!tileset) {
        return {};
    }
    if (index >= tileset->tiles.size()) {
        DebugLog("XFrameApp::Tile Tile %d not found", i32(index));
        return {};
    }
    const tTile& tile = tileset->tiles[index];
    // The animation name decides, so a section on an animated tile is ignored. The animated branch
    // needs this object's animation table, which is why the method is not static.
    return tile.animation.Length() ? AnimationPosSection(tile.position) : Section(tile.section);
}

u32 XAssetAccessors::TileFlags(const Kelb::String& name, i32 index)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("XFrameApp::TileFlags Missing AssetLoader Service");
        return 0;
    }
    auto* tileset = dynamic_cast<XAssetTileset*>(loader->AssetByName(kAssetTileset, name.CStr()));
    if (!tileset) {
        DebugLog("XFrameApp::TileFlags Tile %d not found", index);
        return 0;
    }
    // The sign is checked before the cast, since -1 as size_t would be a huge index. An index
    // outside the tileset gives 0 without a log line.
    return index >= 0 && size_t(index) < tileset->tiles.size() ? tileset->tiles[index].flags : 0;
}

Kelb::String XAssetAccessors::TileName(const Kelb::String& name, i32 index)
{
    auto* tileset = Lookup<XAssetTileset>(kAssetTileset, name, "XFrameApp::TileName Missing AssetLoader Service",
                                          "XFrameApp::TileName Tileset %s not found");
    // The lookup has already run, so a missing tileset is logged even for a negative index. The
    // upper bound is checked by the tileset's own TileName, which gives an empty text beyond the
    // end.
    return tileset && index >= 0 ? tileset->TileName(u32(index)) : Kelb::String();
}

// Works on a tileset the caller already holds, without loader or logging. The result is a snapshot
// that does not follow later AdvanceAnimatedTiles calls; a bad index gives the default position,
// which equals the start of animation 0.
tAnimationPos XAssetAccessors::TileAnimationPos(const XAssetTileset* tileset, i32 index)
{
    if (!tileset || index < 0 || size_t(index) >= tileset->tiles.size()) {
        return {};
    }
    return tileset->tiles[index].position;
}
