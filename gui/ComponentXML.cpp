// Reading and writing the common component attributes.
#include <cctype>
#include <cstdio>

#include "foundation/Convert.h"
#include "foundation/XmlElement.h"
#include "gui/Component.h"

namespace GUI {

namespace {

using Kelb::String;
using Kelb::Strings::XMLElement;

// Case does not matter, so "No", "n" and "False" all count. Anything else, an empty value
// included, is not a no.
bool IsNo(const String& value)
{
    std::string up;
    for (u32 i = 0; i < value.Length(); ++i) {
        // toupper is undefined for the negative values a plain char can hold, hence the cast.
        up += char(std::toupper(static_cast<unsigned char>(value[i])));
    }
    return up == "FALSE" || up == "NO" || up == "N";
}

// Pairs an attribute name with the colour slot that ParseXML hands to SetColor.
struct ColourKey {
    const char* key;
    u32 index;
};

// In the order in which they are applied.
constexpr ColourKey kColourKeys[] = {
    {"Color.ActiveBorder", 10}, {"Color.ActiveCaption", 2}, {"Color.AppWorkspace", 12},
    {"Color.Background", 1}, {"Color.ButtonFace", 15}, {"Color.ButtonHighlight", 20},
    {"Color.ButtonShadow", 16}, {"Color.ButtonText", 18}, {"Color.CaptionText", 9},
    {"Color.Cursor", 32}, {"Color.GradientActiveCaption", 26}, {"Color.GradientInactiveCaption", 27},
    {"Color.GrayText", 17}, {"Color.Highlight", 13}, {"Color.HighlightText", 14},
    {"Color.Hotlight", 25}, {"Color.HotlightText", 33}, {"Color.InactiveBorder", 11},
    {"Color.InactiveCaption", 3}, {"Color.InactiveCaptionText", 19}, {"Color.InfoBack", 24},
    {"Color.InfoText", 23}, {"Color.Menu", 4}, {"Color.MenuBar", 29}, {"Color.MenuHighlight", 28},
    {"Color.MenuText", 7}, {"Color.NCArea", 30}, {"Color.Scrollbar", 0}, {"Color.ThinBorder", 31},
    {"Color.3dDarkShadow", 21}, {"Color.3dLight", 22}, {"Color.Window", 5}, {"Color.WindowFrame", 6},
    {"Color.WindowText", 8},
};

String Decimal(i32 value)
{
    // The longest value, -2147483648, takes 11 characters plus the terminator. Unsigned fields
    // arrive cast to i32, so 0xFFFFFFFF is written as -1.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return String(buffer);
}

} // namespace

// Position, size, caption, IDs, edge and flags are assigned even when their attribute is absent,
// which replaces what the constructor set. Style and colours keep their values in that case.
void Component::ParseXML(const XMLElement* element, Kelb::IEnvironment*)
{
    if (!element) {
        return;
    }
    using Kelb::Convert::ToI32;
    using Kelb::Convert::ToU32;
    SetPosition(ToI32(element->Attribute("X")), ToI32(element->Attribute("Y")));
    // W decides for both sides: once it is present the height comes from H, and Width and Height
    // are ignored.
    if (element->HasAttribute("W")) {
        SetSize(i32(ToU32(element->Attribute("W"))), i32(ToU32(element->Attribute("H"))));
    } else {
        SetSize(i32(ToU32(element->Attribute("Width"))), i32(ToU32(element->Attribute("Height"))));
    }
    defaultEventScript = element->Attribute("DefaultEventScript");
    SetCaption(element->Attribute("Caption"));
    id = u32(ToI32(element->Attribute("ID")));
    hottipID = u32(ToI32(element->Attribute("HottipID")));
    SetEdge(ToU32(element->Attribute("Edge")), 0xFFFFFFFFu);
    SetFlags(ToU32(element->Attribute("Flags")), 0xFFFFFFFFu);
    if (element->HasAttribute("Style")) {
        SetStyle(ToU32(element->Attribute("Style")), 0xFFFFFFFFu);
    }
    SetTextAlignment(ToU32(element->Attribute("TextAlignment")));
    // Only a no is acted on; a yes does not switch a disabled component back on.
    if (IsNo(element->Attribute("Enabled"))) {
        SetEnabled(false);
    }
    if (IsNo(element->Attribute("Visible"))) {
        SetVisible(false);
    }
    // Applies the stored size again now that edge, flags and style are in place; GUIComponent, for
    // one, derives its client area from the edge.
    SetSize(width, height);
    for (const ColourKey& key : kColourKeys) {
        if (element->HasAttribute(key.key)) {
            SetColor(key.index, ToU32(element->Attribute(key.key), 16), false);
        }
    }
}

// The size goes out as Width and Height, the pair ParseXML reads when W is absent. Colours and the
// event script are not written.
void Component::WriteXML(XMLElement* element)
{
    if (!element) {
        return;
    }
    element->SetAttribute("ID", Decimal(i32(id)));
    element->SetAttribute("HottipID", Decimal(i32(hottipID)));
    // A class name already on the element stays, so a caller can set its own beforehand.
    if (element->Attribute("Class").Length() == 0) {
        element->SetAttribute("Class", "Component");
    }
    element->SetAttribute("X", Decimal(x));
    element->SetAttribute("Y", Decimal(y));
    element->SetAttribute("Width", Decimal(width));
    element->SetAttribute("Height", Decimal(height));
    element->SetAttribute("Caption", GetCaption());
    element->SetAttribute("Edge", Decimal(i32(edge)));
    element->SetAttribute("Style", Decimal(i32(style)));
    element->SetAttribute("Flags", Decimal(i32(flags)));
    element->SetAttribute("TextAlignment", Decimal(i32(textAlignment)));
}

} // namespace GUI
