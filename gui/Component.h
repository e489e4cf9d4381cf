// The base of every widget: a container with a position, a size, a client area inside
// its edges, a caption, flags, colours, sections, a font and per-type output handlers.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "backends/XFont.h"
#include "backends/XTextureSection.h"
#include "foundation/CloneFactory.h"
#include "foundation/Service.h"
#include "gui/ComponentContainer.h"

namespace Kelb::Strings {
class XMLElement;
}

namespace GUI {

class ComponentDisplayerBase;

// Component flag bits.
enum ComponentFlags : u32 {
    kHidden = 0x1,
    kDisabled = 0x2,
    kHasFocus = 0x4,
    kHot = 0x8,
    kMovable = 0x10,
    kMoving = 0x20,
    kRemoved = 0x40,
    kTabStop = 0x80,
    kNoFocusOnClick = 0x400,
    kNoHitTest = 0x800,
    kCaptionFromTable = 0x1000,
    kNotSaved = 0x2000,
    kOwnerDrawn = 0x4000,
    kDraggable = 0x8000,
    kAcceptsDrops = 0x10000,
};

inline constexpr u32 kColorCount = 36;

struct tSectionEntry {
    XTextureSection section;
    u32 colour = 0;
};

class Component : public ComponentContainer, public ICloneAble, public EventListener<ComponentEvent> {
public:
    Component(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id);
    Component(i32 x, i32 y, i32 width, i32 height, u32 id);
    explicit Component(u32 id = 0);
    // Copies everything but the children (the copy has none).
    Component(const Component& other);
    ~Component() override;

    ICloneAble* Clone() const override;

    // True while a component lives at that address (pointers kept by services are checked).
    static bool IsLive(const Component* component);

    using ComponentContainer::ProcessEvent;
    bool ProcessEvent(const ComponentEvent& event) override;

    bool Add(Component* child) override;
    bool Detach(Component* child) override;
    void DetachAll() override;

    virtual Component* FindByID(u32 id);
    virtual bool RaiseEvent(u32 type, EventParam p1 = 0, EventParam p2 = 0, EventParam p3 = 0, EventParam p4 = 0);
    virtual void PostEvent(u32 type, EventParam p1 = 0, EventParam p2 = 0, EventParam p3 = 0, EventParam p4 = 0);
    virtual Kelb::String GetCaption() const { return caption; }
    virtual u32 SetStyle(u32 set, u32 clear);
    virtual u32 SetFlags(u32 set, u32 clear);
    virtual void SetTextAlignment(u32 bits) { textAlignment = bits; }
    virtual void AdjustRectForEdges(tPoint* size, bool grow);
    virtual void RecalcClientRect();
    virtual void Update(f32 elapsedSeconds) {}
    virtual bool IsInClientArea(const tPoint* point);
    virtual bool IsHot() { return (flags & kHot) != 0; }
    virtual bool IsInside(const tPoint* point);
    virtual void SetSize(i32 width, i32 height);
    virtual void SetCaption(const Kelb::String& text);
    virtual void SetCaption(const char* text);
    virtual i32 EdgeWidth(u32 section);
    virtual i32 EdgeHeight(u32 section);
    virtual void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment);
    virtual void WriteXML(Kelb::Strings::XMLElement* element);
    virtual void SetFont(XFont* newFont) { font = newFont; }
    virtual void Display(ComponentDisplayerBase* displayer);
    virtual void DisplayNonClient(ComponentDisplayerBase* displayer);
    virtual void SetCustomSection(u32 id, const XTextureSection* section, u32 colour);

    // The reaction of the base to a component event.
    bool DefaultProcessEvent(const ComponentEvent& event);

    u32 ID() const { return id; }
    void SetID(u32 value) { id = value; }
    u32 GetFlags() const { return flags; }
    u32 GetStyle() const { return style; }
    u32 GetEdge() const { return edge; }
    u32 SetEdge(u32 set, u32 clear);
    u32 GetTextAlignment() const { return textAlignment; }
    tPoint GetPosition() const { return {x, y}; }
    tPoint GetSize() const { return {width, height}; }
    i32 GetX() const { return x; }
    i32 GetY() const { return y; }
    i32 GetWidth() const { return width; }
    i32 GetHeight() const { return height; }
    tRect GetRect() const { return {0, 0, width, height}; }
    tPoint GetGrabOffset() const { return grabOffset; }
    void SetGrabOffset(const tPoint& p) { grabOffset = p; }
    tPoint GetPressPoint() const { return pressPoint; }
    Component* GetParentComponent() const { return parentComponent; }
    Component* GetOwner() const { return owner; }
    void SetOwner(Component* c) { owner = c; }
    u32 GetUserValue() const { return userValue; }
    void SetUserValue(u32 v) { userValue = v; }
    u32 GetHottipID() const { return hottipID; }
    void SetHottipID(u32 v) { hottipID = v; }
    const Kelb::String& GetDefaultEventScript() const { return defaultEventScript; }
    void SetDefaultEventScript(const Kelb::String& s) { defaultEventScript = s; }
    XFont* GetFont() const { return font; }

    u32 GetColor(u32 i) const { return i < kColorCount ? colours[i] : 0; }
    void SetColor(u32 i, u32 colour, bool isDefault);
    bool IsColorSet(u32 i) const { return i < kColorCount && colourSet[i] != 0; }
    XTextureSection GetCustomSection(u32 id) const;
    u32 GetCustomSectionColor(u32 id) const;
    const std::map<u32, tSectionEntry>& CustomSections() const { return customSections; }
    void SetFrameSection(u32 i, const XTextureSection& section, u32 colour);
    tSectionEntry GetFrameSection(u32 i) const;
    u32 FrameSectionCount() const { return u32(frameSections.size()); }

    void SetPosition(i32 x, i32 y);
    void SetClientSize(i32 w, i32 h);
    void SetEnabled(bool enable);
    void PostClose(EventParam result);

    bool IsVisible() const { return (flags & (kRemoved | kHidden)) == 0; }
    bool IsEnabled() const;
    bool IsRemoved() const { return (flags & kRemoved) != 0; }
    bool HasFocus() const { return (flags & kHasFocus) != 0; }
    bool IsHiddenInTree() const;
    // Neither it nor any ancestor component is hidden, disabled or removed: it takes input.
    bool IsUsable() const { return IsEnabled() && !IsHiddenInTree(); }
    bool IsDescendantOf(const Component* other) const;
    // True when other is this component or one of its ancestors by parent links only.
    bool IsInSubtreeOf(const Component* other) const;

    tPoint PointToRoot(const tPoint& point) const;
    tPoint RootToLocal(const tPoint& point) const;
    tPoint RootToClient(const tPoint& point) const;
    tRect GetRootRect() const;
    void CenterInParent(ComponentContainer* container = nullptr);
    i32 ClientWidth() const { return clientRect.Width(); }
    i32 ClientHeight() const { return clientRect.Height(); }

    void AddEventHandler(u32 type, void* userData, EventHandlerCallback callback);
    void RemoveEventHandler(u32 type, void* userData, EventHandlerCallback callback);
    void NotifyHandlers(const OutputEvent& event);
    void RaiseEventOnTree(u32 type);
    void FireDefaultEventScript();

    bool TakeFocus();
    void SetVisible(bool show);
    void SetCapture();
    void BecomeModal();
    bool BeginMove();
    void EndMove();

protected:
    // The root took the mouse capture from this component (released it, gave it to another,
    // or dropped it because this one can take no input any more): a widget ends what it did
    // while holding it. Not when it lets the capture go itself after ending that.
    virtual void OnCaptureLost() {}
    void CallHandlers(const OutputEvent& event);
    bool DragCheck(const ComponentEvent& event);

    std::vector<tSectionEntry> frameSections;
    std::map<u32, tSectionEntry> customSections;
    u32 edge = 0;
    u32 style = 0;
    u32 userValue = 0;
    i32 x = 0;
    i32 y = 0;
    tPoint grabOffset;
    i32 width = 0;
    i32 height = 0;
    u32 flags = 0;
    Kelb::String caption;
    Kelb::String defaultEventScript;
    u32 id = 0;
    u32 hottipID = 0xFFFFFFFFu;
    u32 textAlignment = 15;
    u32 colours[kColorCount] = {};
    u8 colourSet[kColorCount] = {};
    tPoint pressPoint;
    Component* parentComponent = nullptr;
    // The first component it was added to; cleared when that one is deleted.
    ComponentRef owner;
    std::map<u32, std::vector<std::pair<void*, EventHandlerCallback>>> handlers;
    XFont* font = nullptr;

    friend class ComponentContainer;
};

// A widget's reference to one of its own parts (a scroll bar's buttons, a list's bars): it
// reads as the part only while the part is alive, not removed and still stands in the widget
// it was made for, else as null.
template <class T>
class PartRef {
public:
    PartRef() = default;
    // A copy of a widget makes parts of its own.
    PartRef(const PartRef&) {}
    PartRef& operator=(const PartRef&) = delete;

    void Set(const ComponentContainer* owner, T* part);
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T* Get() const;

private:
    const ComponentContainer* owner = nullptr;
    ComponentRef ref;
};

template <class T>
void PartRef<T>::Set(const ComponentContainer* partOwner, T* part)
{
    owner = partOwner;
    ref = part;
}

template <class T>
T* PartRef<T>::Get() const
{
    Component* part = ref;
    if (!part || part->IsRemoved() || part->GetParent() != owner) {
        return nullptr;
    }
    return static_cast<T*>(part);
}

} // namespace GUI
