// Accessors of the application classes: assets by name, animation positions and tiles.
// Missing loaders or assets log one line and give an empty value.
#pragma once
#include <cstdint>

#include "backends/XTextureSection.h"
#include "foundation/String.h"
#include "framework/Asset.h"
#include "framework/AnimationPos.h"
#include "math/BoundingBox.h"

class XFont;

namespace Kelb::Graphic {
class ContextDescriptor;
}

// Animation positions through an animation table.
class XFrameApp2d {
public:
    using AnimationTable = Kelb::Gamebase::AnimationTable;

    // The table the member forms use; it must outlive this object.
    explicit XFrameApp2d(const AnimationTable* table = nullptr) : animationTable(table) {}
    virtual ~XFrameApp2d() = default;
    void SetAnimationTable(const AnimationTable* table) { animationTable = table; }

    // A position at the start of the named animation; {0, 0, 0} when there is none.
    static tAnimationPos AnimationPos(const Kelb::String& name);
    // Advances by ms milliseconds; the current frame's section name, or empty.
    static Kelb::String AdvanceAnimationPos(const AnimationTable& table, tAnimationPos& position, f32 ms);
    // The current frame's section name without advancing.
    static Kelb::String AnimationPosFrame(const AnimationTable& table, const tAnimationPos& position);
    static XTextureSection AnimationPosSection(const AnimationTable& table, const tAnimationPos& position);

    Kelb::String AdvanceAnimationPos(tAnimationPos& position, f32 ms) const;
    Kelb::String AnimationPosFrame(const tAnimationPos& position) const;
    XTextureSection AnimationPosSection(const tAnimationPos& position) const;

protected:
    const AnimationTable& Table() const;

    const AnimationTable* animationTable;
};

// The asset accessors of the application class.
class XAssetAccessors : public XFrameApp2d {
public:
    using SoundHandle = std::uintptr_t;
    using XFrameApp2d::XFrameApp2d;

    static XTextureSection Section(const Kelb::String& name);
    static XTexture* Texture(const Kelb::String& name);
    static Kelb::Graphic::ContextDescriptor* Image(const Kelb::String& name);
    static Kelb::Graphic::ContextDescriptor* ImageSection(const Kelb::String& name);
    static Kelb::Gamebase::tAnimation Animation(const Kelb::String& name);
    static XFont* Font(const Kelb::String& name);
    static SoundHandle Sound(const Kelb::String& name);
    static std::uintptr_t Mesh(const Kelb::String& name);
    static std::uintptr_t VertexBuffer(const Kelb::String& name);
    static BoundingBox MeshBounds(const Kelb::String& name);
    static Morvane::Asset::tSpline Spline(const Kelb::String& name);
    static i32 TilesetCount(const Kelb::String& name);
    static u32 TileFlags(const Kelb::String& name, i32 index);
    static Kelb::String TileName(const Kelb::String& name, i32 index);
    static tAnimationPos TileAnimationPos(const Morvane::Asset::XAssetTileset* tileset, i32 index);

    // Animated tiles show their position's frame, plain tiles their section.
    XTextureSection Tile(const Kelb::String& name, u32 index) const;
    // Advances every animated tile of every tileset by dt seconds.
    void AdvanceAnimatedTiles(f32 dt) const;
    // Sets every animated tile's position from its animation name.
    static void ResetAnimatedTiles();
};
