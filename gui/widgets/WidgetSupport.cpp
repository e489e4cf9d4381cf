/*
 * Supplies what the widgets have in common and the functions by which a class factory builds them.
 * A replaceable clock pointer is the only state kept here, and null selects the default clock. The
 * capture and closing checks work from a component to its root or up through its parents. The
 * clipboard pair moves text as CF_TEXT and closes the clipboard on each path that opened it.
 */
#include "gui/widgets/WidgetSupport.h"

#include <cstring>

#include "gui/ComponentDisplayerBase.h"
#include "gui/widgets/GUIButton.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUILabel.h"
#include "gui/widgets/GUIListControl.h"
#include "gui/widgets/GUIScrollBar.h"
#include "gui/widgets/GUISlider.h"
#include "winapi.h"

namespace GUI {

namespace {

u64 (*g_clock)() = nullptr;

template <class T>
ICloneAble* CreateNamed(const char* name)
{
    T* c = new T();
    c->className = name;
    return c;
}

ICloneAble* CreateButton() { return CreateNamed<GUIButton>("Button"); }
ICloneAble* CreateEdit() { return new GUIEdit(0, 0, 0, 0, 0, 0); }
ICloneAble* CreateLabel() { return new GUILabel(0, 0, 0, 0, 15, Kelb::String(), 0); }
ICloneAble* CreateList() { return CreateNamed<GUIListControl>("ListControl"); }
ICloneAble* CreateScrollBar() { return new GUIScrollBar(0, 0, 20, 20, 0, 0); }
ICloneAble* CreateSlider() { return new GUISlider(0, 0, 20, 20, 0, 0); }

} // namespace

u64 WidgetMilliseconds() { return g_clock ? g_clock() : Milliseconds(); }

void SetWidgetClock(u64 (*clock)()) { g_clock = clock; }

bool HoldsCapture(const Component* component)
{
    if (!component) {
        return false;
    }
    auto* self = const_cast<Component*>(component);
    return self->GetRoot()->GetCapture() == component;
}

bool ReleaseCaptureOf(Component* component)
{
    // The check comes first so that a capture held by another component survives.
    if (!HoldsCapture(component)) {
        return false;
    }
    component->GetRoot()->ReleaseCapture();
    return true;
}

bool IsGoing(const Component* component)
{
    // Starts at the component itself, so its own closing counts as well as a parent's.
    for (const ComponentContainer* c = component; c; c = c->GetParent()) {
        if (c->IsClosing()) {
            return true;
        }
    }
    return false;
}

bool CopyToClipboard(const Kelb::String& text)
{
    if (!OpenClipboard(nullptr)) {
        return false;
    }
    EmptyClipboard();
    bool done = false;
    // One byte more than the length leaves room for the terminator that CF_TEXT needs.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.Length() + 1)) {
        if (auto* p = static_cast<char*>(GlobalLock(block))) {
            std::memcpy(p, text.CStr(), text.Length() + 1);
            GlobalUnlock(block);
            done = SetClipboardData(CF_TEXT, block) != nullptr;
        }
        // After a successful SetClipboardData the system owns the block, so it may be freed here
        // only when the handover failed.
        if (!done) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
    return done;
}

bool PasteFromClipboard(Kelb::String* out)
{
    // Cleared before the other checks, so a failed paste leaves an empty string instead of old
    // text.
    if (out) {
        out->Clear();
    }
    if (!out || !IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr)) {
        return false;
    }
    bool done = false;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const auto* p = static_cast<const char*>(GlobalLock(data))) {
            // The block's size bounds the search for the terminator, since data from another
            // program may lack one.
            const SIZE_T size = GlobalSize(data);
            *out = Kelb::String(p, u32(strnlen(p, size)));
            GlobalUnlock(data);
            done = true;
        }
    }
    CloseClipboard();
    return done;
}

void RegisterWidgetClasses(CloneFactory* factory)
{
    if (!factory) {
        return;
    }
    factory->Register("Button", &CreateButton, true);
    factory->Register("Edit", &CreateEdit, true);
    factory->Register("Label", &CreateLabel, true);
    factory->Register("ListControl", &CreateList, true);
    factory->Register("Scrollbar", &CreateScrollBar, true);
    factory->Register("Slider", &CreateSlider, true);
}

} // namespace GUI
