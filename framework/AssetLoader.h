// The asset project: every asset's XML description by type and name, and the asset
// objects built from them.
#pragma once
#include <map>
#include <vector>

#include "foundation/Service.h"
#include "foundation/String.h"
#include "foundation/XmlElement.h"

namespace Morvane::Asset {

class XAsset;

// Asset type numbers; the group attribute "Type" names them.
enum eAssetType : i32 {
    kAssetImage = 1,
    kAssetImageSection = 2,
    kAssetAnimation = 3,
    kAssetSound = 4,
    kAssetFont = 5,
    kAssetTextbase = 6,
    kAssetMesh = 7,
    kAssetSpline = 8,
    kAssetGUIComponent = 9,
    kAssetTileset = 10,
    kAssetLayeredMap = 11,
    kAssetParameterTable = 12,
    kAssetValueTable = 13,
    kAssetScript = 14,
};

// The type number of a group's "Type" value (exact, letter case counts); 0 when none.
i32 AssetTypeFromName(const Kelb::String& name);

class IAssetLoader : public Kelb::IService {
public:
    // Adds the assets of a project file; an empty path loads nothing and succeeds.
    virtual bool LoadAssets(const char* path) = 0;
    // Forgets every description; asset objects are left to their builder.
    virtual void ReleaseAll() = 0;
    // The object at a position in name order; null when absent.
    virtual XAsset* AssetAt(i32 type, u32 index) = 0;
    virtual XAsset* AssetByName(i32 type, const char* name) = 0;
    virtual i32 AssetCount(i32 type) = 0;
    // Index -1: the type's group element.
    virtual Kelb::Strings::XMLElement* Element(i32 type, i32 index) = 0;
    // The previous object is not deleted.
    virtual void SetAsset(i32 type, u32 index, XAsset* asset) = 0;
    // The attribute's value in a shared buffer that the next call overwrites.
    virtual const char* Attribute(i32 type, u32 index, const char* attributeName) = 0;
};

class XAssetLoader : public Kelb::Service::ServiceImpl<IAssetLoader> {
public:
    // The one loader of the process.
    static IAssetLoader* Instance();

    XAssetLoader() = default;
    ~XAssetLoader() override;
    XAssetLoader(const XAssetLoader&) = delete;
    XAssetLoader& operator=(const XAssetLoader&) = delete;

    bool LoadAssets(const char* path) override;
    void ReleaseAll() override;
    XAsset* AssetAt(i32 type, u32 index) override;
    XAsset* AssetByName(i32 type, const char* name) override;
    i32 AssetCount(i32 type) override;
    Kelb::Strings::XMLElement* Element(i32 type, i32 index) override;
    void SetAsset(i32 type, u32 index, XAsset* asset) override;
    const char* Attribute(i32 type, u32 index, const char* attributeName) override;
    // The name at a position, in a second shared buffer.
    const char* AssetName(i32 type, u32 index);
    // Map nodes stepped over to find assets by position (for tests of its cost).
    u64 PositionSteps() const { return positionSteps; }

private:
    struct AssetEntry {
        Kelb::Strings::XMLElement* element = nullptr;
        XAsset* asset = nullptr;
    };
    struct TypeEntry {
        std::map<Kelb::String, AssetEntry> assets;
        Kelb::Strings::XMLElement* groupElement = nullptr;
        // The assets in position order, beside the map; rebuilt after loading adds names.
        std::vector<std::map<Kelb::String, AssetEntry>::value_type*> byPosition;
        bool indexed = false;
    };
    AssetEntry* EntryAt(i32 type, u32 index);
    std::map<Kelb::String, AssetEntry>::value_type* At(i32 type, u32 index);

    u64 positionSteps = 0;

    std::map<i32, TypeEntry> types;
};

} // namespace Morvane::Asset
