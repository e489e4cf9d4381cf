/*
 * Gives a widget its skin and draws the parts that widgets share. Construction ends in CopySkin,
 * which takes font, colours and sections from the single displayer; ParseXML may then replace the
 * font and sections of one component. The edge bits and the frame sections together decide the
 * client area, the edge sizes and the frame, with plain lines standing in for a frame without
 * images. Drawing has two halves: DisplayNonClient leads to background and frame, Display to the
 * widget's own content or to an owner-draw event.
 */
#include "gui/GUIComponent.h"

#include "foundation/DebugLog.h"
#include "foundation/XmlElement.h"
#include "gui/AssetAccess.h"
#include "gui/GUIComponentDisplayer.h"

using namespace GUI;

namespace {

// The position in this table is the frame section index: 0 to 7 for the raised frame, 8 to 15 for
// the sunken one, 16 for the background. DrawFrame, RecalcClientRect and DisplayOnPage rely on
// these numbers, so the order must not change.
const char* const kFrameKeys[kFrameSectionCount] = {
    "EdgeTopLeft",       "EdgeTop",          "EdgeTopRight",         "EdgeLeft",
    "EdgeRight",         "EdgeBottomLeft",   "EdgeBottom",           "EdgeBottomRight",
    "SunkenEdgeTopLeft", "SunkenEdgeTop",    "SunkenEdgeTopRight",   "SunkenEdgeLeft",
    "SunkenEdgeRight",   "SunkenEdgeBottomLeft", "SunkenEdgeBottom", "SunkenEdgeBottomRight",
    "Background",
};

struct CustomKey {
    const char* key;
    u32 id;
};

constexpr CustomKey kCustomKeys[] = {
    {"CustomSection.Button", 10},           {"CustomSection.ButtonMouseOver", 11},
    {"CustomSection.ButtonPushed", 12},     {"CustomSection.ButtonDisabled", 16},
    {"CustomSection.ToggleMinus", 4},       {"CustomSection.TogglePlus", 5},
    {"CustomSection.ArrowUp", 0},           {"CustomSection.ArrowUpMouseOver", 17},
    {"CustomSection.ArrowUpPushed", 18},    {"CustomSection.ArrowUpDisabled", 19},
    {"CustomSection.ArrowDown", 1},         {"CustomSection.ArrowDownMouseOver", 20},
    {"CustomSection.ArrowDownPushed", 21},  {"CustomSection.ArrowDownDisabled", 22},
    {"CustomSection.CheckboxChecked", 7},   {"CustomSection.CheckboxUnchecked", 6},
    {"CustomSection.CheckboxCheck", 8},     {"CustomSection.RadioChecked", 15},
    {"CustomSection.RadioUnchecked", 14},
};

} // namespace

GUIComponent::GUIComponent(i32 x_, i32 y_, i32 width_, i32 height_, const Kelb::String& caption_, u32 id_)
    : Component(x_, y_, width_, height_, caption_, id_)
{
    CopySkin();
}

GUIComponent::GUIComponent(i32 x_, i32 y_, i32 width_, i32 height_, u32 id_)
    : GUIComponent(x_, y_, width_, height_, "", id_)
{
}

GUIComponent::GUIComponent(u32 id_) : GUIComponent(0, 0, 0, 0, "", id_) {}

// Colours and sections are copied, so a later change to the displayer's skin does not reach
// existing components. RecalcClientRect comes last because it needs the frame sections; during
// construction it runs this class's version, not a subclass's override.
void GUIComponent::CopySkin()
{
    GUIComponentDisplayer* d = GUIComponentDisplayer::Instance();
    font = d->GetDefaultFont();
    customSections = d->CustomSections();
    for (u32 i = 0; i < kColorCount; ++i) {
        colours[i] = d->GetColor(i);
    }
    frameSections = d->FrameSections();
    RecalcClientRect();
}

ICloneAble* GUIComponent::Clone() const
{
    auto* copy = new GUIComponent(*this);
    copy->className = "GUI.Component";
    return copy;
}

// dx and dy are totals for both sides. Without skin images the thin edge (bit 0x2 alone) counts 1
// per side and other edges 2, so a size of 100 x 20 grows to 102 x 22 or to 104 x 24.
void GUIComponent::AdjustRectForEdges(tPoint* size, bool grow)
{
    if (!size) {
        return;
    }
    i32 dx = 0, dy = 0;
    if (edge & 0x7) {
        const tSectionEntry s0 = GetFrameSection(0), s7 = GetFrameSection(7);
        if (s0.section.Width != 0) {
            dx = ClampI32(i64(s0.section.Width) + s7.section.Width);
            dy = ClampI32(i64(s0.section.Height) + s7.section.Height);
        } else {
            dx = dy = (edge & 0x2) && !(edge & 0x5) ? 2 : 4;
        }
    }
    size->x = ClampI32(i64(size->x) + (grow ? i64(dx) : -i64(dx)));
    size->y = ClampI32(i64(size->y) + (grow ? i64(dy) : -i64(dy)));
}

// The top-left corner section gives the near inset and the bottom-right one the far inset. Without
// skin images a 100 x 20 component gets (2, 2, 98, 18), or (1, 1, 99, 19) with the thin edge.
void GUIComponent::RecalcClientRect()
{
    clientRect = tRect(0, 0, width, height);
    if (!(edge & 0x7)) {
        return;
    }
    if (edge & 0x1) {
        const tSectionEntry s8 = GetFrameSection(8), s15 = GetFrameSection(15);
        if (s8.section.Width != 0) {
            clientRect = tRect(s8.section.Width, s8.section.Height, ClampI32(i64(width) - s15.section.Width),
                               ClampI32(i64(height) - s15.section.Height));
            return;
        }
    } else {
        const tSectionEntry s0 = GetFrameSection(0), s7 = GetFrameSection(7);
        if (s0.section.Width != 0) {
            clientRect = tRect(s0.section.Width, s0.section.Height, ClampI32(i64(width) - s7.section.Width),
                               ClampI32(i64(height) - s7.section.Height));
            return;
        }
    }
    const i32 inset = (edge & 0x2) && !(edge & 0x5) ? 1 : 2;
    // Sizes near the ends of the 32-bit range keep the client area inside it.
    clientRect = tRect(inset, inset, ClampI32(i64(width) - inset), ClampI32(i64(height) - inset));
}

// Frame section 0 tells whether the frame has images. If not, the frame parts report the thickness
// of the drawn lines, while index 16, the background, still reports its section.
i32 GUIComponent::EdgeWidth(u32 index)
{
    if ((edge & 0x7) && GetFrameSection(0).section.Width == 0 && index != 16) {
        return (edge & 0x2) && !(edge & 0x5) ? 1 : 2;
    }
    return GetFrameSection(index).section.Width;
}

i32 GUIComponent::EdgeHeight(u32 index)
{
    if ((edge & 0x7) && GetFrameSection(0).section.Width == 0 && index != 16) {
        return (edge & 0x2) && !(edge & 0x5) ? 1 : 2;
    }
    return GetFrameSection(index).section.Height;
}

XTextureSection GUIComponent::Section(Kelb::IService* assetLoader, const Kelb::String& name)
{
    XTextureSection s;
    if (!FindSectionAsset(assetLoader, name, &s)) {
        DebugLog("GUIComponent::Section Section (%s) not found", name.CStr());
        return XTextureSection{};
    }
    return s;
}

// Forces the alpha byte to full: 0x00C0C0C0 becomes 0xFFC0C0C0.
u32 GUIComponent::DefaultColor(u32 index)
{
    return GUIComponentDisplayer::Instance()->GetColor(index) | 0xFF000000u;
}

void GUIComponent::ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment)
{
    Component::ParseXML(element, environment);
    // The common attributes are applied by now. The skin attributes need the asset loader; without
    // it the copied skin stays.
    if (!element || !environment) {
        return;
    }
    Kelb::IService* loader = environment->Service("AssetLoader");
    if (!loader) {
        return;
    }
    if (element->HasAttribute("Font")) {
        const Kelb::String name = element->Attribute("Font");
        if (XFont* f = FindFontAsset(loader, name)) {
            SetFont(f);
        } else {
            DebugLog("GUIComponent::ParseXML Font (%s) not found", name.CStr());
        }
    }
    for (u32 i = 0; i < kFrameSectionCount; ++i) {
        if (element->HasAttribute(kFrameKeys[i])) {
            // A name that is not found still replaces the section, with an empty one, whereas a
            // font that is not found leaves the old font in place.
            SetFrameSection(i, Section(loader, element->Attribute(kFrameKeys[i])), 0xFF000000u);
        }
    }
    for (const CustomKey& key : kCustomKeys) {
        if (element->HasAttribute(key.key)) {
            const XTextureSection s = Section(loader, element->Attribute(key.key));
            SetCustomSection(key.id, &s, 0xFF000000u);
        }
    }
}

void GUIComponent::Display(ComponentDisplayerBase* displayer)
{
    auto* d = dynamic_cast<GUIComponentDisplayer*>(displayer);
    if (!(flags & kOwnerDrawn)) {
        if (d) {
            DisplayWidget(d);
        }
        return;
    }
    // The record lives on the stack, so its address is good only until this method returns and a
    // handler must not keep it.
    tOwnerDrawRecord record;
    record.component = this;
    record.rect = tRect(0, 0, ClientWidth(), ClientHeight());
    record.displayer = displayer;
    RaiseEvent(kOutOwnerDraw, ParamFromPointer(&record), 0, 0, 0);
}

void GUIComponent::DisplayNonClient(ComponentDisplayerBase* displayer)
{
    if (auto* d = dynamic_cast<GUIComponentDisplayer*>(displayer)) {
        DisplayOnPage(d);
    }
}

void GUIComponent::DisplayOnPage(GUIComponentDisplayer* d)
{
    XRenderer* r = d->Renderer();
    if (!r) {
        return;
    }
    r->SetBlendMode(6);
    // Bit 0x8 leaves the background out; bit 0x10 repeats the image instead of fitting one copy to
    // the area.
    if (!(edge & 0x8)) {
        tPoint origin;
        GetClientOrigin(&origin);
        tRect area;
        GetClientArea(&area);
        const u32 face = GetColor(15);
        const tSectionEntry bg = GetFrameSection(16);
        if (bg.section.Texture && (edge & 0x10)) {
            d->FillTiled(origin.x, origin.y, area, bg.section, face);
        } else if (bg.section.Texture) {
            i32 w = area.Width(), h = area.Height();
            // With flag 1 the section's width and height trade places, so the target size is
            // swapped to match.
            if (bg.section.Flags & 1) {
                std::swap(w, h);
            }
            d->DrawSection(origin.x, origin.y, &bg.section, face, w, h, -1);
        } else {
            if ((face >> 24) == 0xFF) {
                r->SetBlendMode(2);
            } else {
                r->SetBlendMode(4);
                r->SetTexture(0, nullptr);
            }
            d->FillRect(origin.x, origin.y, area.Width(), area.Height(), face, 0, 0, 0);
        }
    }
    // Drawn after the background so that it lies on top. The sections are this component's, but
    // DrawFrame takes its colours from the displayer.
    d->DrawFrame(edge, tRect(0, 0, width, height), frameSections);
}

void GUIComponent::SetColorRenderStates(GUIComponentDisplayer* d, u32 colour)
{
    XRenderer* r = d ? d->Renderer() : nullptr;
    if (!r) {
        return;
    }
    // The top byte is alpha, and only 0xFF counts as opaque.
    if ((colour >> 24) == 0xFF) {
        r->SetState(3, 1, 0);
    } else {
        r->SetState(3, 0, 0);
        r->SetState(5, 4, 0);
        r->SetState(6, 5, 0);
    }
}
