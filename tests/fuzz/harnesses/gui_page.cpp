// A GUI page of every widget, read from XML, then driven by input: mouse moves, clicks,
// double clicks, wheel steps, keys with modifiers, characters and drags, and the sizes,
// positions and ranges a caller may set; then every component is cloned and the page removed.
// The input is the page's XML text, a NUL byte, then the steps (without a NUL the built-in
// page is used and the whole input is steps).
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Xml.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUIListControl.h"
#include "gui/widgets/WidgetSupport.h"
#include "gui_fakes.h"
#include "FuzzInput.h"

using namespace GUI;

namespace {

// Holds at least one of each widget that Step treats specially (edit, list, scroll bar, slider), a
// nested container, and a range that crosses zero, so inputs without a page of their own still
// reach those branches.
const char* const kPage = R"(<Component Class="Screen" Width="640" Height="480" ID="1">
  <Component Class="Button" X="10" Y="10" Width="60" Height="20" ID="2" Caption="Go" Flags="128" Edge="4"/>
  <Component Class="Edit" X="10" Y="40" Width="100" Height="24" ID="3" MaxCharacters="8" Flags="128" Edge="1"/>
  <Component Class="Edit" X="10" Y="70" Width="120" Height="80" ID="4" Style="6656" Flags="128"/>
  <Component Class="Label" X="10" Y="160" Width="100" Height="20" ID="5" Caption="Name"/>
  <Component Class="ListControl" X="150" Y="10" Width="200" Height="100" ID="6" Style="7" Flags="128" Edge="1" ItemHeight="12">
    <Column Name="Name" Width="-1"/>
    <Column Name="Size" Width="40"/>
  </Component>
  <Component Class="Scrollbar" X="400" Y="10" Width="20" Height="140" ID="7" Min="0" Max="50" Flags="128"/>
  <Component Class="Scrollbar" X="150" Y="200" Width="140" Height="20" ID="8" Style="1" Min="-5" Max="5"/>
  <Component Class="Slider" X="450" Y="10" Width="20" Height="100" ID="9" FullLength="100" SliderLength="20" Flags="128"/>
  <Component Class="GUI.Component" X="300" Y="300" Width="200" Height="100" ID="10" Edge="4">
    <Component Class="Button" X="5" Y="5" Width="50" Height="20" ID="11" Caption="In"/>
  </Component>
</Component>)";

// A hand-driven clock: it moves only when a step adds to it, so the same input gives the same
// times on every run.
u64 g_clock = 1000000;
u64 Clock() { return g_clock; }

// Reads the steps' bytes; past the end every read gives 0.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p(data), end(data + size) {}
    bool More() const { return p < end; }
    u8 U8() { return p < end ? *p++ : 0; }
    i16 I16() { return i16(u16(U8() | (U8() << 8))); }
    i32 I32() { return i32(u32(U8()) | (u32(U8()) << 8) | (u32(U8()) << 16) | (u32(U8()) << 24)); }
    // Mostly small values, now and then one from the edges of the range.
    i32 Size()
    {
        // Six of the eight remainders take the 16-bit default; 0 gives any 32-bit value and 1 a
        // value within 255 of either limit.
        const u8 kind = U8();
        switch (kind % 8) {
        case 0: return I32();
        // Bit 3 picks the end: kind 9 and then byte 5 give INT32_MAX - 5, kind 1 and then 5 give
        // INT32_MIN + 5. The byte always moves inward, so neither sum overflows.
        case 1: return kind & 8 ? INT32_MAX - U8() : INT32_MIN + U8();
        default: return I16();
        }
    }

private:
    const uint8_t* p;
    const uint8_t* end;
};

// Appends depth first, each child ahead of its own children. The container passed in is not
// listed, and what out already holds stays, so callers start with an empty vector.
void Collect(ComponentContainer* c, std::vector<Component*>* out)
{
    for (Component* child : c->Children()) {
        out->push_back(child);
        Collect(child, out);
    }
}

// Walks the tree anew on each call, so the choice is made from what is there now. The index wraps:
// with 11 components, 25 picks entry 3. Null comes back only when there are no components.
Component* Pick(ComponentContainer* root, u8 index)
{
    std::vector<Component*> all;
    Collect(root, &all);
    return all.empty() ? nullptr : all[index % all.size()];
}

// Remembers the pointer position and the held buttons between steps, because each mouse event has
// to carry both.
struct Driver {
    GUIComponentDisplayer& d;
    guitest::RecordingRenderer& r;
    i16 mx = 0, my = 0;
    u32 buttons = 0;

    // The fields depend on the type: mouse events put the button mask in value and the position in
    // x and y, while key events put the modifiers in value and the scan code in y.
    void Input(u32 type, u32 value, i16 x, i16 y)
    {
        Morvane::tInputEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        e.value = value;
        d.ProcessEvent(e);
    }
    void Move(i16 x, i16 y)
    {
        mx = x;
        my = y;
        Input(Morvane::kInputMouseMoved, buttons, mx, my);
    }
    // A press or release is sent as a move to the same place with a changed mask, so the displayer
    // has to tell clicks from the difference between masks.
    void Buttons(u32 held)
    {
        buttons = held;
        Input(Morvane::kInputMouseMoved, buttons, mx, my);
    }
    void Draw()
    {
        // Emptied before and after drawing, so recorded calls do not pile up over a long run of
        // steps.
        r.calls.clear();
        d.DisplayAll();
        r.calls.clear();
    }
    void Frame(f32 seconds)
    {
        d.Update(seconds);
        Draw();
    }
};

// Carries out one step: the first byte modulo 16 selects it and the following bytes are its
// operands. At least one byte is used, so the caller's loop ends; a step cut short by the end of
// the input still runs, with zeros.
void Step(Driver& drv, Bytes& in, ComponentContainer* root, XFont* font)
{
    switch (in.U8() % 16) {
    case 0: drv.Move(in.I16(), in.I16()); break;
    case 1: { // click
        drv.Move(in.I16(), in.I16());
        drv.Buttons(1);
        drv.Buttons(0);
        break;
    }
    case 2: { // double click
        drv.Buttons(1);
        drv.Buttons(0);
        // The gap between the two clicks is 0 to 255 clock units, so quick and slower pairs both
        // occur.
        g_clock += in.U8();
        drv.Buttons(1);
        drv.Buttons(0);
        break;
    }
    case 3: { // drag
        drv.Buttons(in.U8() & 1 ? 2 : 1);
        // One to four moves with the button held: a byte of 7 gives 7 % 4 + 1 = 4.
        for (u8 n = in.U8() % 4 + 1; n; --n) drv.Move(in.I16(), in.I16());
        drv.Buttons(0);
        break;
    }
    case 4: drv.Input(in.U8() & 1 ? Morvane::kInputWheelDown : Morvane::kInputWheelUp, 0, drv.mx, drv.my); break;
    case 5: { // key with modifiers
        const u16 scan = in.U8();
        const u32 data = in.U8() & 3;
        drv.Input(Morvane::kInputKeyPressed, data, 0, i16(scan));
        drv.Input(Morvane::kInputKeyReleased, data, 0, i16(scan));
        break;
    }
    case 6: drv.Input(Morvane::kInputCharacter, in.U8(), 0, 0); break;
    case 7: drv.Buttons(in.U8() & 3); break;
    case 8: {
        g_clock += in.U8();
        // Frame times run from 0 to 255 / 64, just under 4 seconds, and are independent of the
        // clock step above.
        drv.Frame(f32(in.U8()) / 64.0f);
        break;
    }
    case 9:
        if (Component* c = Pick(root, in.U8())) {
            // Read in its own statement because C++ does not fix the order in which arguments are
            // evaluated; the width thus precedes the height in the input.
            const i32 w = in.Size();
            c->SetSize(w, in.Size());
        }
        break;
    case 10:
        if (Component* c = Pick(root, in.U8())) {
            const i32 x = in.Size();
            c->SetPosition(x, in.Size());
        }
        break;
    case 11: { // a range and a step: the arguments are read whatever the component is
        Component* c = Pick(root, in.U8());
        const i32 lo = in.Size(), hi = in.Size(), visible = in.Size(), delta = in.Size();
        if (auto* bar = dynamic_cast<GUIScrollBar*>(c)) {
            // lo and hi are not put in order, so reversed and empty ranges reach the widgets too;
            // the scroll then acts on the new range.
            bar->SetRange(lo, hi, visible);
            bar->ScrollBy(delta);
        } else if (auto* slider = dynamic_cast<GUISlider*>(c)) {
            slider->SetRange(lo, hi);
            slider->ScrollBy(delta);
        }
        break;
    }
    case 12: {
        Component* c = Pick(root, in.U8());
        const u8 op = in.U8();
        const i32 value = in.Size();
        const u8 alignment = in.U8(), selection = in.U8();
        if (auto* list = dynamic_cast<GUIListControl*>(c)) {
            if (op & 1) {
                list->AddColumn("C", value, alignment);
            } else {
                list->AddItem("item", value);
            }
            // Applied after either change, with 0 to 255, which may lie past the last item.
            list->SetSelection(selection);
        }
        break;
    }
    case 13: {
        char text[8] = {};
        // Gives codes 10 (line feed) to 105 ('i'), never NUL. Only seven places are filled, so the
        // eighth keeps the terminating zero.
        for (size_t i = 0; i + 1 < sizeof text; ++i) text[i] = char(in.U8() % 96 + 10);
        CopyToClipboard(text);
        break;
    }
    case 14: {
        Component* c = Pick(root, in.U8());
        const u8 limit = in.U8();
        // Columns run from -1 to 6 and lines from -1 to 2, so a selection may begin before the
        // text, and b may come before a.
        const tPoint a(in.U8() % 8 - 1, in.U8() % 4 - 1), b(in.U8() % 8 - 1, in.U8() % 4 - 1);
        if (auto* edit = dynamic_cast<GUIEdit*>(c)) {
            // The top bit asks for -1, otherwise the limit is 0 to 11: 25 becomes 1.
            edit->SetMaxCharacters(limit & 0x80 ? -1 : i32(limit % 12));
            edit->SetSelection(&a, &b);
        }
        break;
    }
    default: { // focus, or a font given or taken
        Component* c = Pick(root, in.U8());
        const u8 what = in.U8();
        if (c && (what & 1)) {
            c->TakeFocus();
        } else if (c) {
            // An odd byte has moved the focus above; here bit 1 decides, so 2 gives the font and 0
            // takes it away.
            c->SetFont(what & 2 ? font : nullptr);
        }
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000) {
        return 0;
    }
    // Only the first NUL divides the input; later zero bytes belong to the steps.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::string page = kPage;
    const uint8_t* steps = data;
    if (nul) {
        page.assign(reinterpret_cast<const char*>(data), size_t(nul - data));
        steps = nul + 1;
    }
    // Reset so that a result does not depend on the inputs run before.
    g_clock = 1000000;
    SetWidgetClock(&Clock);
    // The renderer and the font are declared outside the block, so they outlive the displayer and
    // components that are handed their addresses.
    guitest::RecordingRenderer r;
    guitest::FakeFont font;
    {
        GUIComponentDisplayer d;
        d.SetSize(tPoint(640, 480), tPoint(0, 0));
        d.SetRenderer(&r);
        RegisterComponentClasses(&d);
        XML xml(false);
        Component* root = nullptr;
        if (xml.LoadText(page.c_str(), u32(page.size())) && xml.FirstElement()) {
            root = d.ComponentFromXML(xml.FirstElement());
        }
        if (root) {
            d.Add(root);
            std::vector<Component*> all;
            Collect(root, &all);
            // A font takes the place of the heights a list's page gives: lists start without one.
            for (Component* c : all) {
                if (!dynamic_cast<GUIListControl*>(c)) {
                    c->SetFont(&font);
                }
            }
            Driver drv{d, r};
            drv.Draw();
            // With a NUL at offset 99 of 300 bytes, steps starts at 100 and 200 bytes remain.
            Bytes in(steps, size - size_t(steps - data));
            while (in.More()) {
                // The displayer is passed as the root, so Pick can also choose the page's own top
                // component.
                Step(drv, in, &d, &font);
            }
            drv.Frame(0.0f);
            // Every component cloned and shown beside its original, then the copies and the page go.
            all.clear();
            // A snapshot is needed because adding copies below changes the displayer's children
            // while the loop runs.
            Collect(&d, &all);
            for (Component* c : all) {
                // A component can be marked removed and still be listed; such a one is not copied.
                if (c->IsRemoved()) {
                    continue;
                }
                auto* copy = dynamic_cast<Component*>(c->Clone());
                if (copy) {
                    d.Add(copy);
                }
            }
            drv.Frame(0.0f);
            // Removal comes first and deletion second, while the renderer and the font still
            // exist.
            d.RemoveAll(false);
            d.DeleteRemovedComponents(true);
        }
    }
    // Done after the block, once the displayer is gone, so its widgets had the test clock to the
    // end.
    SetWidgetClock(nullptr);
    return 0;
}
