/*
 * Looks up animations by name, moves an animation position through its frames by elapsed
 * milliseconds, and turns a position into a section name or texture section. AnimationPos yields
 * the start position, AdvanceAnimationPos changes it in place, and AnimationPosFrame and
 * AnimationPosSection read it without moving time. The static versions take the table as an
 * argument; the member versions pass in the object's own. Animated tiles keep their positions
 * inside the tileset assets, so resetting and advancing them changes the assets themselves.
 */
#include <cmath>

#include "foundation/DebugLog.h"
#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"

using namespace Morvane::Asset;
using Kelb::Gamebase::tAnimation;

namespace {

IAssetLoader* FindLoader()
{
    return dynamic_cast<IAssetLoader*>(Kelb::Service::Environment::Instance()->Service("AssetLoader"));
}

bool Holds(f32 length)
{
    return length == -1.0f || length == 0.0f;
}

} // namespace

tAnimationPos XFrameApp2d::AnimationPos(const Kelb::String& name)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("XFrameApp2d::AnimationPos Missing AssetLoader Service");
        return {};
    }
    auto* animation = dynamic_cast<XAssetAnimation*>(loader->AssetByName(kAssetAnimation, name.CStr()));
    if (!animation) {
        DebugLog("XFrameApp2d::AnimationPos Animation %s not found", name.CStr());
        return {};
    }
    // The asset's id serves as the index into the animation table. A negative id turns into a huge
    // index, which the range tests of the later calls answer with an empty name.
    return {u32(animation->animationId), 0, 0.0f};
}

Kelb::String XFrameApp2d::AdvanceAnimationPos(const AnimationTable& table, tAnimationPos& position, f32 ms)
{
    if (position.animation >= table.size() || table[position.animation].frames.empty()) {
        return {};
    }
    const auto& frames = table[position.animation].frames;
    // A holding frame returns before ms is looked at, so its time stays as it is. Other negative
    // lengths end the same way inside the loop.
    if (position.frame < frames.size() && Holds(frames[position.frame].length)) {
        return frames[position.frame].section;
    }
    if (position.frame >= frames.size()) {
        position.frame = 0;
    }
    // Whole cycles are taken off first, so that tiny frame lengths cannot make the loop
    // run for ever; a cycle ends where it began.
    f32 cycle = 0.0f;
    bool holds = false;
    for (const auto& frame : frames) {
        // The animation stops for good at a holding frame, so it has no repeating cycle and ms
        // must not be shortened.
        holds = holds || frame.length <= 0.0f;
        cycle += frame.length;
    }
    if (!holds && cycle > 0.0f && ms > cycle && std::isfinite(ms)) {
        ms = std::fmod(ms, cycle);
        // An exact multiple has to end like a single cycle: with three frames of 100 and a start
        // at 0, ms 600 becomes 300 and stops at frame 2, time 100, not at frame 0, time 0.
        if (ms == 0.0f) {
            ms = cycle;
        }
    }
    if (!std::isfinite(ms)) {
        return frames[position.frame].section;
    }
    // Bounded: every pass leaves a frame, and one cycle's worth of frames spends ms.
    for (size_t guard = 0; guard <= 2 * frames.size() + 2; ++guard) {
        const f32 length = frames[position.frame].length;
        if (length <= 0.0f) {
            return frames[position.frame].section;
        }
        const f32 t = position.time + ms;
        if (t <= length) {
            position.time = t;
            return frames[position.frame].section;
        }
        // Only the rest of this frame is spent: at time 80 of 100, ms 50 leaves 30 for the next
        // frame.
        ms -= length - position.time;
        position.frame = position.frame + 1 >= frames.size() ? 0 : position.frame + 1;
        position.time = 0.0f;
        // Negated, so that a NaN also ends the loop.
        if (!(ms > 0.0f)) {
            return frames[position.frame].section;
        }
    }
    return frames[position.frame].section;
}

Kelb::String XFrameApp2d::AnimationPosFrame(const AnimationTable& table, const tAnimationPos& position)
{
    if (position.animation >= table.size() || table[position.animation].frames.empty()) {
        return {};
    }
    const auto& frames = table[position.animation].frames;
    return frames[position.frame < frames.size() ? position.frame : 0].section;
}

XTextureSection XFrameApp2d::AnimationPosSection(const AnimationTable& table, const tAnimationPos& position)
{
    return XAssetAccessors::Section(AnimationPosFrame(table, position));
}

const XFrameApp2d::AnimationTable& XFrameApp2d::Table() const
{
    // A reference is returned, so the empty table has to outlive the call; with it, any position
    // gives an empty name.
    static const AnimationTable empty;
    return animationTable ? *animationTable : empty;
}

Kelb::String XFrameApp2d::AdvanceAnimationPos(tAnimationPos& position, f32 ms) const
{
    return AdvanceAnimationPos(Table(), position, ms);
}

Kelb::String XFrameApp2d::AnimationPosFrame(const tAnimationPos& position) const
{
    return AnimationPosFrame(Table(), position);
}

XTextureSection XFrameApp2d::AnimationPosSection(const tAnimationPos& position) const
{
    return AnimationPosSection(Table(), position);
}

namespace {

// Calls fn for every tile of every tileset that has an animation.
template <class Fn>
void ForEachAnimatedTile(Fn&& fn)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        return;
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetTileset); ++i) {
        auto* tileset = dynamic_cast<XAssetTileset*>(loader->AssetAt(kAssetTileset, u32(i)));
        if (!tileset) {
            continue;
        }
        for (tTile& tile : tileset->tiles) {
            if (tile.animation.Length()) {
                fn(tile);
            }
        }
    }
}

} // namespace

// Takes seconds: dt 0.016 moves each tile on by 16 milliseconds. A second call in the same step
// would move the tiles twice.
void XAssetAccessors::AdvanceAnimatedTiles(f32 dt) const
{
    ForEachAnimatedTile([this, dt](tTile& tile) { AdvanceAnimationPos(tile.position, dt * 1000.0f); });
}

// AddAnimatedTile stores only the name and leaves the position at animation 0; the lookup here
// puts the matching animation into the tile.
void XAssetAccessors::ResetAnimatedTiles()
{
    ForEachAnimatedTile([](tTile& tile) { tile.position = AnimationPos(tile.animation); });
}
