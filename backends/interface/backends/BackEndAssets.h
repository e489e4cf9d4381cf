// What a back end needs to bind the asset project of the service "AssetLoader": the
// loader, project paths, and the asset objects it adds and takes back.
//
// A back-end library links its own copy of the engine code, so everything comes through
// the environment it is given and through virtual operations; nothing through globals.
#pragma once
#include <vector>

#include "foundation/Convert.h"
#include "foundation/Service.h"
#include "framework/Asset.h"
#include "framework/AssetLoader.h"
#include "framework/ValueStorage.h"

namespace BackEnd {

// The service "AssetLoader" of the environment, or null.
inline Morvane::Asset::IAssetLoader* AssetLoaderOf(Kelb::IEnvironment* environment)
{
    Kelb::IService* service = environment ? environment->Service("AssetLoader") : nullptr;
    return static_cast<Morvane::Asset::IAssetLoader*>(service);
}

// An attribute of an asset's description, copied out of the loader's shared buffer.
inline Kelb::String AssetAttribute(Morvane::Asset::IAssetLoader* loader, i32 type, u32 index, const char* name)
{
    const char* value = loader->Attribute(type, index, name);
    return Kelb::String(value ? value : "");
}

// A number attribute: decimal, or hexadecimal after "0x"; 0 when absent.
inline u32 AssetNumber(Morvane::Asset::IAssetLoader* loader, i32 type, u32 index, const char* name)
{
    return Kelb::Convert::ToU32(AssetAttribute(loader, type, index, name), 10);
}

// A file name of the project as a path inside the application folder (service
// "ValueStorage"; the name as it is without it), with "/" separators.
inline Kelb::String ProjectPath(Kelb::IEnvironment* environment, const Kelb::String& name)
{
    Kelb::IService* service = environment ? environment->Service("ValueStorage") : nullptr;
    const char* joined = service ? static_cast<Kelb::Gamebase::IValueStorage*>(service)->AppPath(name.CStr()) : nullptr;
    Kelb::String path(joined ? joined : name.CStr());
    for (u32 i = 0; i < path.Length(); ++i) {
        if (path[i] == '\\') {
            path[i] = '/';
        }
    }
    return path;
}

// The asset objects a back end has set in the loader; it owns them.
class OwnedAssets {
public:
    OwnedAssets() = default;
    OwnedAssets(const OwnedAssets&) = delete;
    OwnedAssets& operator=(const OwnedAssets&) = delete;
    ~OwnedAssets() { Release(nullptr, true); }

    // Sets the object at that position and keeps it.
    void Set(Morvane::Asset::IAssetLoader* loader, i32 type, u32 index, Morvane::Asset::XAsset* asset)
    {
        loader->SetAsset(type, index, asset);
        m_assets.push_back({type, index, asset});
    }

    // Takes every object out of the loader where it still sits there and deletes it. With
    // builderReleased set the asset builder has released the project: it deleted every
    // image and section object, ours among them, so those are only forgotten. A null
    // loader is gone already and is not touched.
    void Release(Morvane::Asset::IAssetLoader* loader, bool builderReleased)
    {
        for (const Entry& entry : m_assets) {
            const bool builderDeleted = entry.type == Morvane::Asset::kAssetImage ||
                                        entry.type == Morvane::Asset::kAssetImageSection;
            if (builderReleased && builderDeleted) {
                continue;
            }
            if (loader && loader->AssetAt(entry.type, entry.index) == entry.asset) {
                loader->SetAsset(entry.type, entry.index, nullptr);
            }
            delete entry.asset;
        }
        m_assets.clear();
    }

    bool Owns(const Morvane::Asset::XAsset* asset) const
    {
        for (const Entry& entry : m_assets) {
            if (entry.asset == asset) {
                return true;
            }
        }
        return false;
    }

private:
    struct Entry {
        i32 type;
        u32 index;
        Morvane::Asset::XAsset* asset;
    };
    std::vector<Entry> m_assets;
};

} // namespace BackEnd
