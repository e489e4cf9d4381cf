/*
 * Fills asset objects and hands out their parts: animations and splines by interface name, tiles
 * and table values by index, list values by name. Splines are read from XML, each point passing
 * through AddPoint, which adjusts its controls before storing it. Pointers and references returned
 * from here aim into the asset itself, so they last no longer than the content they point to.
 */
#include "framework/Asset.h"

#include <cmath>

#include "foundation/Convert.h"
#include "foundation/XmlElement.h"

namespace Morvane::Asset {

namespace {

f32 Distance(const vector3& v)
{
    return f32(std::sqrt(double(v.x * v.x + v.y * v.y + v.z * v.z)));
}

// v divided by its length; the zero vector when the length is 0 or below.
vector3 Direction(const vector3& v)
{
    const f32 length = Distance(v);
    return length > 0.0f ? v / length : vector3();
}

} // namespace

void* XAssetAnimation::Interface(const char* name)
{
    if (SameName(name, "Animation")) {
        return &animation;
    }
    // Callers must cast this result back to a number and not dereference it. Id 0 comes out as a
    // null pointer, just like an unknown name.
    if (SameName(name, "AnimationID")) {
        // The number itself, carried in the pointer.
        return reinterpret_cast<void*>(static_cast<std::intptr_t>(animationId));
    }
    return nullptr;
}

void* XAssetSpline::Interface(const char* name)
{
    return SameName(name, "Spline") ? static_cast<void*>(&spline) : nullptr;
}

bool XAssetSpline::ReadXML(const Kelb::Strings::XMLElement* element)
{
    // Cleared before the element is checked, so a null or wrong element leaves no old points
    // behind. The extra records and the flag are not touched.
    spline.points.clear();
    if (!element || element->Type() != Kelb::String("Spline")) {
        return false;
    }
    using Kelb::Convert::ToF32;
    for (auto* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (child->Type() != Kelb::String("Point")) {
            continue;
        }
        tSplinePoint point;
        point.position = {ToF32(child->Attribute("X")), ToF32(child->Attribute("Y")), 0.0f};
        point.control1 = {ToF32(child->Attribute("ControlX1")), ToF32(child->Attribute("ControlY1")), 0.0f};
        point.control2 = {ToF32(child->Attribute("ControlX2")), ToF32(child->Attribute("ControlY2")), 0.0f};
        // The largest u32 lies past any real size, which makes AddPoint append and keeps the
        // points in document order.
        AddPoint(point, 0xFFFFFFFFu);
    }
    return true;
}

u32 XAssetSpline::AddPoint(tSplinePoint p, u32 index)
{
    if (p.alignControl2) {
        // The distance is taken before control2 is overwritten, since only its direction is to
        // change. With position (0,0), control1 (-2,0) and control2 (0,3), control2 becomes (3,0).
        // If control1 equals position, there is no direction and control2 lands on position.
        const f32 d2 = Distance(p.control2 - p.position);
        p.control2 = p.position + Direction(p.position - p.control1) * d2;
    }
    if (p.alignControl1) {
        const f32 d1 = Distance(p.position - p.control1);
        p.control1 = p.position + Direction(p.control2 - p.position) * d1;
    }
    auto& points = spline.points;
    if (index < points.size()) {
        points.insert(points.begin() + index, p);
        return index;
    }
    points.push_back(p);
    return u32(points.size() - 1);
}

bool XAssetTileset::Clear()
{
    tiles.clear();
    return false;
}

void XAssetTileset::AddAnimatedTile(const Kelb::String& animation, u32 flags)
{
    tTile tile;
    // A non-empty animation name is what marks a tile as animated for drawing and advancing.
    tile.animation = animation;
    tile.flags = flags;
    tiles.push_back(tile);
}

void XAssetTileset::AddSectionTile(const Kelb::String& section, u32 flags)
{
    tTile tile;
    tile.section = section;
    tile.flags = flags;
    tiles.push_back(tile);
}

// Animated tiles are added without a section, so their name is empty too. The reference may dangle
// once tiles are added or cleared.
const Kelb::String& XAssetTileset::TileName(u32 index) const
{
    static const Kelb::String empty;
    return index < tiles.size() ? tiles[index].section : empty;
}

bool XAssetValueList::Clear()
{
    values.clear();
    return false;
}

void XAssetValueList::Set(const Kelb::String& name, const Kelb::String& value)
{
    values[name] = value;
}

bool XAssetValueTable::Clear()
{
    values.clear();
    return false;
}

void XAssetValueTable::Set(u32 index, const Kelb::String& value)
{
    if (index >= values.size()) {
        // Skipped indexes are filled with empty strings: setting index 5 in a table of 2 makes it
        // 6 long. The cast comes before the + 1, so that the sum is not computed in u32.
        values.resize(size_t(index) + 1);
    }
    values[index] = value;
}

} // namespace Morvane::Asset
