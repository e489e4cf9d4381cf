/*
 * Builds an index of assets from the XML of a project file and hands out their descriptions and
 * objects by type and by name or position. LoadAssets clones the elements it keeps, so nothing
 * refers to the parsed document afterwards. The loader owns those clones, while the asset objects
 * are set from outside through SetAsset and are not deleted here. Lookups by position go through
 * At, which lays a vector of pointers over the sorted map and renews it when loading has added
 * names.
 */
#include "framework/AssetLoader.h"

#include <iterator>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Xml.h"

namespace Morvane::Asset {

using Kelb::Strings::XMLElement;

// The index in the table plus one is the type number, so the order must match eAssetType: "Sound"
// stands at index 3 and gives 4, kAssetSound.
i32 AssetTypeFromName(const Kelb::String& name)
{
    static const char* const names[] = {"Image",   "ImageSection", "Animation",   "Sound",          "Font",
                                        "Textbase", "Mesh",        "Spline",      "GUIComponent",   "Tileset",
                                        "Layered Map", "ParameterTable", "ValueTable", "Script"};
    for (i32 i = 0; i < i32(std::size(names)); ++i) {
        if (name == Kelb::String(names[i])) {
            return i + 1;
        }
    }
    return 0;
}

IAssetLoader* XAssetLoader::Instance()
{
    static XAssetLoader loader;
    return &loader;
}

XAssetLoader::~XAssetLoader()
{
    ReleaseAll();
}

bool XAssetLoader::LoadAssets(const char* path)
{
    if (!path || !*path) {
        return true;
    }
    XML document;
    if (!document.Load(path)) {
        DebugLog("Failed to LoadAssets from file %s", path);
        return false;
    }
    XMLElement* project = document.FindElement("AssetProject");
    if (!project) {
        return false;
    }
    for (XMLElement* group = project->FirstChild(); group; group = group->NextSibling()) {
        if (group->Type() != Kelb::String("AssetGroup")) {
            continue;
        }
        const i32 type = AssetTypeFromName(group->Attribute("Type"));
        // A group with an unknown type name is passed over, and loading still succeeds.
        if (type == 0) {
            continue;
        }
        for (XMLElement* child = group->FirstChild(); child; child = child->NextSibling()) {
            // The entry is made inside the child loop, so a group without children leaves no type
            // behind. When several groups share a type, the first one stays its group element.
            TypeEntry& entry = types[type];
            if (!entry.groupElement) {
                entry.groupElement = group->Clone(true);
            }
            const Kelb::String name = child->Attribute("Name");
            auto [place, added] = entry.assets.try_emplace(name);
            // A new name shifts positions in name order; a repeated one refills its node, which
            // the index already points to.
            if (added) {
                entry.indexed = false;
            }
            AssetEntry& asset = place->second;
            if (asset.element) {
                DebugLog("Asset Info was already allocated! (%p, type %d) for %s",
                         static_cast<void*>(asset.element), type, name.CStr());
                delete asset.element;
            }
            asset.element = child->Clone(true);
            asset.asset = nullptr;
        }
    }
    return true;
}

void XAssetLoader::ReleaseAll()
{
    for (auto& [type, entry] : types) {
        delete entry.groupElement;
        entry.groupElement = nullptr;
        for (auto& [name, asset] : entry.assets) {
            // The objects belong to their builder, so one still set here is reported and its
            // pointer dropped with the map.
            if (asset.asset) {
                DebugLog("Asset %s is still allocated!", name.CStr());
            }
            delete asset.element;
            asset.element = nullptr;
        }
    }
    types.clear();
}

std::map<Kelb::String, XAssetLoader::AssetEntry>::value_type* XAssetLoader::At(i32 type, u32 index)
{
    auto it = types.find(type);
    if (it == types.end() || index >= it->second.assets.size()) {
        return nullptr;
    }
    TypeEntry& entry = it->second;
    // Pointers to map elements stay valid while other names are inserted, but positions do not:
    // with "b" and "d" loaded, adding "a" moves "b" from 0 to 1. The vector is therefore rebuilt
    // on the first lookup after such a load.
    if (!entry.indexed) {
        entry.byPosition.clear();
        entry.byPosition.reserve(entry.assets.size());
        for (auto& asset : entry.assets) {
            entry.byPosition.push_back(&asset);
            ++positionSteps;
        }
        entry.indexed = true;
    }
    return entry.byPosition[index];
}

XAssetLoader::AssetEntry* XAssetLoader::EntryAt(i32 type, u32 index)
{
    auto* asset = At(type, index);
    return asset ? &asset->second : nullptr;
}

XAsset* XAssetLoader::AssetAt(i32 type, u32 index)
{
    AssetEntry* entry = EntryAt(type, index);
    return entry ? entry->asset : nullptr;
}

XAsset* XAssetLoader::AssetByName(i32 type, const char* name)
{
    auto it = types.find(type);
    if (it == types.end() || !name) {
        return nullptr;
    }
    auto found = it->second.assets.find(Kelb::String(name));
    return found == it->second.assets.end() ? nullptr : found->second.asset;
}

i32 XAssetLoader::AssetCount(i32 type)
{
    auto it = types.find(type);
    return it == types.end() ? 0 : i32(it->second.assets.size());
}

XMLElement* XAssetLoader::Element(i32 type, i32 index)
{
    if (index == -1) {
        auto it = types.find(type);
        return it == types.end() ? nullptr : it->second.groupElement;
    }
    if (index < 0) {
        return nullptr;
    }
    AssetEntry* entry = EntryAt(type, u32(index));
    return entry ? entry->element : nullptr;
}

void XAssetLoader::SetAsset(i32 type, u32 index, XAsset* asset)
{
    if (AssetEntry* entry = EntryAt(type, index)) {
        entry->asset = asset;
    }
}

const char* XAssetLoader::Attribute(i32 type, u32 index, const char* attributeName)
{
    // The static buffer keeps the text alive after value is gone. A missing entry or element gives
    // an empty string, not null.
    static std::string buffer;
    buffer.clear();
    AssetEntry* entry = EntryAt(type, index);
    if (entry && entry->element && attributeName) {
        const Kelb::String value = entry->element->Attribute(attributeName);
        buffer.assign(value.CStr(), value.Length());
    }
    return buffer.c_str();
}

const char* XAssetLoader::AssetName(i32 type, u32 index)
{
    static std::string buffer;
    buffer.clear();
    if (auto* asset = At(type, index)) {
        buffer.assign(asset->first.CStr(), asset->first.Length());
    }
    return buffer.c_str();
}

} // namespace Morvane::Asset
