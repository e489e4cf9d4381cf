// Asset objects built from the asset project's descriptions.
#pragma once
#include <map>
#include <vector>

#include "Common/Grafik/ContextDescriptor.h"
#include "backends/XTextureSection.h"
#include "foundation/String.h"
#include "framework/AnimationPos.h"
#include "math/Vector.h"

namespace Kelb::Strings {
class XMLElement;
}

namespace Morvane::Asset {

class XAsset {
public:
    // Empties the content; true when the asset keeps it.
    virtual bool Clear() { return false; }
    // A part of the asset chosen by name (letter case ignored), or null.
    virtual void* Interface(const char* name) { return nullptr; }
    virtual ~XAsset() = default;

    // Letter case ignored, classic locale.
    static bool SameName(const char* a, const char* b)
    {
        if (!a || !b) {
            return false;
        }
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        for (; *a && *b; ++a, ++b) {
            if (lower(*a) != lower(*b)) {
                return false;
            }
        }
        return *a == *b;
    }
};

// Image and section objects are defined here in full: renderer libraries, which link no
// framework code, fill them and make them for images the framework keeps no pixels of.
class XAssetImage : public XAsset {
public:
    // "Texture": the texture itself, which knows its file name.
    void* Interface(const char* name) override
    {
        return SameName(name, "Texture") ? static_cast<void*>(texture) : nullptr;
    }

    XTexture* texture = nullptr;
    Kelb::Graphic::ContextDescriptor context;
};

class XAssetImageSection : public XAsset {
public:
    void* Interface(const char* name) override
    {
        return SameName(name, "Section") ? static_cast<void*>(&section) : nullptr;
    }

    XTextureSection section;
    // A view of the image's pixels; never owns them.
    Kelb::Graphic::ContextDescriptor context;
};

class XAssetAnimation : public XAsset {
public:
    void* Interface(const char* name) override;

    Kelb::Gamebase::tAnimation animation;
    i32 animationId = 0;
};

struct tSplinePoint {
    vector3 position;
    vector3 control1;
    vector3 control2;
    u8 alignControl2 = 1;
    u8 alignControl1 = 1;
};

struct tSplineExtra {
    u32 words[3] = {0, 0, 0};
};

// The spline value: points, extra records and the flag.
struct tSpline {
    std::vector<tSplinePoint> points;
    std::vector<tSplineExtra> extra;
    u8 splineFlag = 1;
};

class XAssetSpline : public XAsset {
public:
    // "Spline": the spline value.
    void* Interface(const char* name) override;
    // Points from the "Point" children of a "Spline" element; false for another element.
    bool ReadXML(const Kelb::Strings::XMLElement* element);
    // Aligns the controls as the point's flags ask, then inserts before index (or appends);
    // returns the point's position.
    u32 AddPoint(tSplinePoint point, u32 index);

    tSpline spline;
};

struct tTile {
    Kelb::String animation;
    tAnimationPos position;
    Kelb::String section;
    u32 flags = 0;
};

class XAssetTileset : public XAsset {
public:
    bool Clear() override;
    void AddAnimatedTile(const Kelb::String& animation, u32 flags);
    void AddSectionTile(const Kelb::String& section, u32 flags);
    // The tile's section name, or a shared empty text outside the tileset.
    const Kelb::String& TileName(u32 index) const;

    std::vector<tTile> tiles;
};

class XAssetLayeredMap : public XAsset {
public:
    bool Clear() override { return true; }

    Kelb::String name;
    Kelb::String dataFile;
};

class XAssetValueList : public XAsset {
public:
    bool Clear() override;
    void Set(const Kelb::String& name, const Kelb::String& value);

    std::map<Kelb::String, Kelb::String> values;
};

class XAssetValueTable : public XAsset {
public:
    bool Clear() override;
    void Set(u32 index, const Kelb::String& value);

    std::vector<Kelb::String> values;
};

class XAssetScript : public XAsset {
public:
    Kelb::String file;
};

} // namespace Morvane::Asset
