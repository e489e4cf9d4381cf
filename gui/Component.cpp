/*
 * Keeps a widget's state and its links in the widget tree, and turns component events into state
 * changes and output events. Setters such as SetSize and SetCaption build a ComponentEvent;
 * ProcessEvent filters it, offers it to ComponentContainer::ProcessEvent and, if that returns
 * false, to DefaultProcessEvent, which changes the fields. Focus, capture, modal and drag state is
 * held by the root container, so hiding, disabling or deleting a widget must also make the root
 * let go of it. DeliveryScope objects put off deletion while handlers may still be using a
 * component.
 */
#include "gui/Component.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "foundation/DebugLog.h"
#include "foundation/EventQueue.h"

namespace GUI {

namespace {

// The set is allocated once and never freed, so a component destroyed during static destruction at
// program exit can still take itself out.
std::unordered_set<const Component*>& LiveComponents()
{
    static auto* live = new std::unordered_set<const Component*>();
    return *live;
}

} // namespace

bool Component::IsLive(const Component* component) { return component && LiveComponents().count(component) != 0; }

Component::Component(i32 x_, i32 y_, i32 width_, i32 height_, const Kelb::String& caption_, u32 id_)
    : x(x_), y(y_), width(width_), height(height_), caption(caption_), id(id_)
{
    className = "Component";
    // Virtual calls made here reach the base versions, so a derived class with other edges has to
    // recalculate later. With no edge bits set the border is 1: a 100 by 50 component gets the
    // client area from 1, 1 to 99, 49.
    Component::RecalcClientRect();
    LiveComponents().insert(this);
}

Component::Component(i32 x_, i32 y_, i32 width_, i32 height_, u32 id_) : Component(x_, y_, width_, height_, "", id_) {}

Component::Component(u32 id_) : Component(0, 0, 0, 0, "", id_) {}

// The copy starts outside the tree: parentComponent keeps its null default, and the focus, hot,
// moving and removed bits are dropped because they describe the original's situation. Owner, font
// pointer and handlers are carried over, so the copy calls the same callbacks with the same user
// data.
Component::Component(const Component& other)
    : ComponentContainer(other), ICloneAble(other), EventListener<ComponentEvent>(other),
      frameSections(other.frameSections), customSections(other.customSections), edge(other.edge),
      style(other.style), userValue(other.userValue), x(other.x), y(other.y), grabOffset(other.grabOffset),
      width(other.width), height(other.height), flags(other.flags & ~(kHasFocus | kHot | kMoving | kRemoved)),
      caption(other.caption), defaultEventScript(other.defaultEventScript), id(other.id), hottipID(other.hottipID),
      textAlignment(other.textAlignment), pressPoint(other.pressPoint), owner(other.owner),
      handlers(other.handlers), font(other.font)
{
    std::copy(std::begin(other.colours), std::end(other.colours), colours);
    std::copy(std::begin(other.colourSet), std::end(other.colourSet), colourSet);
    LiveComponents().insert(this);
}

Component::~Component()
{
    dying = true;
    // Deleted by its caller while it still stands in its parent: it takes itself out of the
    // parent's lists (Remove and Detach come first normally, and leave nothing to do here).
    if (parent && listed) {
        parent->EraseChild(this);
        parent = nullptr;
        parentComponent = nullptr;
    }
    // The children go in the container's destructor, when this component is destroyed already:
    // they no longer reach it through their parent component, and get no notices.
    for (Component* child : children) {
        child->parentComponent = nullptr;
        child->closing = 1;
    }
    // No focus, capture, modal, hot, move, drag or owner reference names it any more.
    ClearReferences();
    // Comes after ClearReferences, so IsLive still answers true while the references are being
    // cleared.
    LiveComponents().erase(this);
}

ICloneAble* Component::Clone() const
{
    // A derived class that does not override Clone is cut down to a plain Component here, and
    // className is set to match.
    Component* copy = new Component(*this);
    copy->className = "Component";
    return copy;
}

bool Component::Add(Component* child)
{
    if (!child || HasChild(child)) {
        return false;
    }
    if (child == this) {
        DebugLog("Tried to add component to itself!");
        return false;
    }
    if (child->parent) {
        DebugLog("Component already has parent!");
        return false;
    }
    // A detached component added into its own subtree would make its parent chain a ring.
    if (WouldEncloseItself(child)) {
        DebugLog("Tried to add component to its own subtree!");
        return false;
    }
    // Set before the container's Add, so that the attach notices see the whole chain.
    child->parentComponent = this;
    // Only the first parent becomes the owner. Moving the component to another parent later leaves
    // the link as it is, and IsDescendantOf keeps following it.
    if (!child->owner) {
        child->owner = this;
    }
    return ComponentContainer::Add(child);
}

bool Component::Detach(Component* child)
{
    if (!HasChild(child)) {
        return false;
    }
    // Unlinks without deleting, so the child is the caller's from here on. With parent null it
    // passes the parent check in Add again; its owner link stays.
    EraseChild(child);
    child->parentComponent = nullptr;
    child->parent = nullptr;
    return false;
}

void Component::DetachAll()
{
    const DeliveryScope delivery;
    // The loop runs over a copy, so a change to children during ForgetSubtree or ReleaseCapture
    // cannot invalidate it.
    for (Component* child : std::vector<Component*>(children)) {
        ForgetSubtree(child);
        if (capture == child) {
            ReleaseCapture();
        }
    }
    std::vector<Component*> gone;
    gone.swap(children);
    // Every removed child went with the list (one that was detached is no longer waiting here).
    removed.clear();
    for (Component* child : gone) {
        // With listed false the destructor skips EraseChild, as the parent's list no longer holds
        // the child.
        child->listed = false;
    }
    // Deleted now, or at the end of the delivery under way (a click handler that rebuilds its
    // menu deletes the button that is still being clicked).
    for (Component* child : gone) {
        Dispose(child);
    }
}

// Checks all direct children before going deeper, so with duplicate ids a direct child wins over a
// grandchild, even one below an earlier sibling. Deeper levels are searched one child's subtree at
// a time. A removed child hides its whole subtree, and the component itself is not tested.
Component* Component::FindByID(u32 wanted)
{
    for (Component* child : children) {
        if (!child->IsRemoved() && child->id == wanted) {
            return child;
        }
    }
    for (Component* child : children) {
        if (!child->IsRemoved()) {
            if (Component* c = child->FindByID(wanted)) {
                return c;
            }
        }
    }
    return nullptr;
}

bool Component::RaiseEvent(u32 type, EventParam p1, EventParam p2, EventParam p3, EventParam p4)
{
    return Deliver(this, id, type, p1, p2, p3, p4);
}

// Unlike RaiseEvent, this stays silent once the component is removed, so an event that reports the
// removal has to be posted before it. DragCheck reads its record straight after posting and so
// relies on the handlers having run by then.
void Component::PostEvent(u32 type, EventParam p1, EventParam p2, EventParam p3, EventParam p4)
{
    if (IsRemoved()) {
        return;
    }
    Raise(this, id, type, p1, p2, p3, p4);
}

u32 Component::SetStyle(u32 set, u32 clear)
{
    // Bits in set win over the same bits in clear: style 0x3 with set 0x4 and clear 0x1 becomes
    // 0x6. The SetSize call below keeps the size but makes the client rectangle be computed again.
    style = set | (style & ~clear);
    ProcessEvent(ComponentEvent {.type = kStyleChanged, .component = this});
    SetSize(width, height);
    return style;
}

u32 Component::SetFlags(u32 set, u32 clear)
{
    flags = set | (flags & ~clear);
    ProcessEvent(ComponentEvent {.type = kFlagsChanged, .component = this});
    return flags;
}

u32 Component::SetEdge(u32 set, u32 clear)
{
    edge = set | (edge & ~clear);
    ProcessEvent(ComponentEvent {.type = kEdgeChanged, .component = this});
    // The edge bits decide the border width, so the client rectangle must follow them.
    SetSize(width, height);
    return edge;
}

void Component::AdjustRectForEdges(tPoint* size, bool grow)
{
    if (!size) {
        return;
    }
    // As RecalcClientRect shows, section 3 is the left edge, 4 the right, 1 the top and 6 the
    // bottom. The sums are 64-bit so that extreme sizes are clamped and do not overflow.
    const i64 dx = i64(EdgeWidth(4)) + EdgeWidth(3);
    const i64 dy = i64(EdgeHeight(6)) + EdgeHeight(1);
    size->x = ClampI32(size->x + (grow ? dx : -dx));
    size->y = ClampI32(size->y + (grow ? dy : -dy));
}

void Component::RecalcClientRect()
{
    // Sizes near the ends of the 32-bit range keep the client area inside it.
    clientRect = tRect(EdgeWidth(3), EdgeHeight(1), ClampI32(i64(width) - EdgeWidth(4)),
                       ClampI32(i64(height) - EdgeHeight(6)));
}

// The point is relative to the corner of the client area, whereas IsInside takes one relative to
// the component's own corner. Both exclude the right and bottom limits: a width of 100 accepts 0
// to 99.
bool Component::IsInClientArea(const tPoint* p)
{
    return p && p->x >= 0 && p->x < ClientWidth() && p->y >= 0 && p->y < ClientHeight();
}

bool Component::IsInside(const tPoint* p) { return p && p->x >= 0 && p->x < width && p->y >= 0 && p->y < height; }

void Component::SetSize(i32 w, i32 h)
{
    // The fields change only when the event reaches DefaultProcessEvent. A removed component
    // therefore ignores the call, and an override of ProcessEvent can step in.
    ProcessEvent(ComponentEvent {.type = kSetSize, .x = w, .y = h});
}

void Component::SetPosition(i32 px, i32 py)
{
    ProcessEvent(ComponentEvent {.type = kSetPosition, .x = px, .y = py});
}

void Component::SetClientSize(i32 w, i32 h)
{
    ProcessEvent(ComponentEvent {.type = kSetClientSize, .x = w, .y = h});
}

void Component::SetCaption(const Kelb::String& text)
{
    // The event carries the address of the caller's string, so whoever handles it must copy the
    // text before this call returns.
    ProcessEvent(ComponentEvent {.type = kSetCaption, .param = ParamFromPointer(&text)});
}

void Component::SetCaption(const char* text)
{
    const Kelb::String s(text ? text : "");
    // The qualified call bypasses a derived class's override of the String version; such a class
    // sees the change through ProcessEvent.
    Component::SetCaption(s);
}

void Component::SetEnabled(bool enable)
{
    ProcessEvent(ComponentEvent {.type = kEnable, .param = enable ? 1 : 0});
}

void Component::PostClose(EventParam result)
{
    // When ProcessEvent gets this event it posts kOutClosed with the result and then removes the
    // component from its parent.
    PostComponentEvent(ComponentEvent {.type = kCloseWithResult, .param = result, .component = this});
}

i32 Component::EdgeWidth(u32)
{
    // Bit 0x2 takes precedence over the others: edge 0x3 gives 1, 0x1 or 0x4 gives 2, and 0 gives
    // 1. The section number is ignored here, but an override may use it.
    if (edge & 0x2) {
        return 1;
    }
    return (edge & 0x5) ? 2 : 1;
}

i32 Component::EdgeHeight(u32 section) { return EdgeWidth(section); }

void Component::Display(ComponentDisplayerBase*) { DebugLog("Component::Display - not overridden!"); }

void Component::DisplayNonClient(ComponentDisplayerBase*) { DebugLog("Component::DisplayNonClient - not overridden!"); }

void Component::SetCustomSection(u32 sectionId, const XTextureSection* section, u32 colour)
{
    // A null section still makes an entry, with an empty section and the given colour, and
    // replaces an earlier one.
    customSections[sectionId] = tSectionEntry{section ? *section : XTextureSection{}, colour};
    ProcessEvent(ComponentEvent {.type = kCustomSectionSet, .param = EventParam(sectionId), .component = this});
}

void Component::SetColor(u32 i, u32 colour, bool isDefault)
{
    if (i < kColorCount) {
        colours[i] = colour;
        // A default colour is stored too, but IsColorSet reports false for it.
        colourSet[i] = isDefault ? 0 : 1;
    }
}

XTextureSection Component::GetCustomSection(u32 sectionId) const
{
    auto it = customSections.find(sectionId);
    return it == customSections.end() ? XTextureSection{} : it->second.section;
}

u32 Component::GetCustomSectionColor(u32 sectionId) const
{
    auto it = customSections.find(sectionId);
    return it == customSections.end() ? 0 : it->second.colour;
}

void Component::SetFrameSection(u32 i, const XTextureSection& section, u32 colour)
{
    // An index this component has no slot for stops here, so its children do not get the section
    // either. The vector is not grown.
    if (i >= frameSections.size()) {
        return;
    }
    frameSections[i] = tSectionEntry{section, colour};
    for (Component* child : children) {
        child->SetFrameSection(i, section, colour);
    }
    RecalcClientRect();
}

tSectionEntry Component::GetFrameSection(u32 i) const
{
    return i < frameSections.size() ? frameSections[i] : tSectionEntry{};
}

bool Component::IsEnabled() const
{
    // A disabled or removed ancestor counts as well, so disabling a window disables everything in
    // it without touching the children's flags.
    for (const Component* c = this; c; c = c->parentComponent) {
        if (c->flags & (kRemoved | kDisabled)) {
            return false;
        }
    }
    return true;
}

bool Component::IsHiddenInTree() const
{
    for (const Component* c = this; c; c = c->parentComponent) {
        if (c->flags & (kRemoved | kHidden)) {
            return true;
        }
    }
    return false;
}

bool Component::IsInSubtreeOf(const Component* other) const
{
    if (!other) {
        return false;
    }
    // Follows the container links, which also reach a root that is not a Component; that is why
    // other is compared as a container. The component counts as being in its own subtree.
    for (const ComponentContainer* c = this; c; c = c->parent) {
        if (c == static_cast<const ComponentContainer*>(other)) {
            return true;
        }
    }
    return false;
}

bool Component::IsDescendantOf(const Component* other) const
{
    if (!other) {
        return false;
    }
    // Parent links come first, and the component itself counts as a match. The owner links then
    // cover something that stands elsewhere in the tree: if A is owned by B and B by C, the second
    // round of the loop finds C.
    for (const Component* c = this; c; c = c->parentComponent) {
        if (c == other) {
            return true;
        }
    }
    // Owner links, bounded in case they form a ring.
    const Component* c = this;
    for (int guard = 0; c && guard < 10000; ++guard) {
        if (c->owner == other || (c->parentComponent && c->parentComponent->owner == other)) {
            return true;
        }
        c = c->owner;
    }
    return false;
}

tPoint Component::PointToRoot(const tPoint& p) const
{
    tPoint r = p;
    for (const Component* c = this; c; c = c->parentComponent) {
        r.x = ClampI32(i64(r.x) + c->x);
        r.y = ClampI32(i64(r.y) + c->y);
    }
    return r;
}

tPoint Component::RootToLocal(const tPoint& p) const
{
    // Positions are relative to the parent's client area, so each ancestor takes off its position
    // and its client corner. For a component at 10, 10 in a parent at 100, 50 with client corner
    // 1, 1, the root point 120, 70 becomes 9, 9.
    tPoint r(ClampI32(i64(p.x) - x), ClampI32(i64(p.y) - y));
    for (const Component* c = parentComponent; c; c = c->parentComponent) {
        r.x = ClampI32(i64(r.x) - c->x - c->clientRect.left);
        r.y = ClampI32(i64(r.y) - c->y - c->clientRect.top);
    }
    return r;
}

tPoint Component::RootToClient(const tPoint& p) const
{
    tPoint r = p;
    // Starts at the component itself, so its own client corner is subtracted too: with corner 1, 1
    // the example in RootToLocal gives 8, 8.
    for (const Component* c = this; c; c = c->parentComponent) {
        r.x = ClampI32(i64(r.x) - c->x - c->clientRect.left);
        r.y = ClampI32(i64(r.y) - c->y - c->clientRect.top);
    }
    return r;
}

tRect Component::GetRootRect() const
{
    i64 left = x, top = y;
    for (const Component* c = parentComponent; c; c = c->parentComponent) {
        left += i64(c->x) + c->clientRect.left;
        top += i64(c->y) + c->clientRect.top;
    }
    return RectAt(left, top, width, height);
}

void Component::CenterInParent(ComponentContainer* container)
{
    // An explicit container wins, then the parent component, then a parent that is a plain
    // container.
    ComponentContainer* c = container ? container : parentComponent ? parentComponent : parent;
    if (!c) {
        return;
    }
    tRect area;
    c->GetClientRect(&area);
    // The result is relative to the client area: width 200 in an area of 800 gives x 300. A
    // component larger than the area gets a negative position.
    SetPosition((area.Width() - width) / 2, (area.Height() - height) / 2);
}

void Component::AddEventHandler(u32 type, void* userData, EventHandlerCallback callback)
{
    auto& list = handlers[type];
    const std::pair<void*, EventHandlerCallback> entry(userData, callback);
    // The same pair of user data and callback is kept once per type, so registering twice does not
    // call it twice. One callback with different user data makes separate entries.
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(entry);
    }
}

void Component::RemoveEventHandler(u32 type, void* userData, EventHandlerCallback callback)
{
    auto it = handlers.find(type);
    if (it != handlers.end()) {
        std::erase(it->second, std::pair<void*, EventHandlerCallback>(userData, callback));
    }
}

void Component::CallHandlers(const OutputEvent& event)
{
    auto it = handlers.find(event.type);
    if (it == handlers.end() || it->second.empty()) {
        return;
    }
    // Callbacks may add or remove handlers, which would invalidate iterators into the live list. A
    // handler removed during the round is therefore still called in it, and an added one waits for
    // the next event.
    const auto copy = it->second;
    for (const auto& [user, callback] : copy) {
        if (callback) {
            callback(user, &event);
        }
    }
}

void Component::NotifyHandlers(const OutputEvent& event) { CallHandlers(event); }

void Component::RaiseEventOnTree(u32 type)
{
    const DeliveryScope delivery;
    // Children hear the event before their parent does. The copy keeps the loop valid when a
    // handler changes the tree, and the delivery scope keeps the copied pointers from being freed
    // meanwhile.
    for (Component* child : std::vector<Component*>(children)) {
        // One that an earlier notice took out of this subtree is no longer in it.
        if (child->parent == this && child->listed) {
            child->RaiseEventOnTree(type);
        }
    }
    RaiseEvent(type, 0, 0, 0, 0);
}

void Component::FireDefaultEventScript()
{
    if (defaultEventScript.Length() == 0) {
        return;
    }
    // The first blank separates the event name from its text: "open a b" raises "open" with the
    // text "a b". Without a blank the whole string is the name.
    const u32 blank = defaultEventScript.Find(' ');
    if (blank != u32(-1)) {
        const Kelb::String name = defaultEventScript.Mid(0, blank);
        const Kelb::String text = defaultEventScript.Mid(blank + 1);
        EventQueue::Instance()->RaiseEvent(name.CStr(), text.CStr(), 0, 0, 0, 0);
    } else {
        EventQueue::Instance()->RaiseEvent(defaultEventScript.CStr(), 0, 0, 0, 0);
    }
}

bool Component::TakeFocus()
{
    // Without a parent there is no tree to hold the focus. A true result means that the root was
    // asked, as what SetFocus did is not checked.
    if (!parent || !IsEnabled()) {
        return false;
    }
    GetRoot()->SetFocus(this);
    return true;
}

void Component::SetVisible(bool show)
{
    if (show) {
        flags &= ~kHidden;
        return;
    }
    // The focus notices below may change the tree: nothing is freed before this call ends.
    const DeliveryScope delivery;
    // The flag is set before the focus moves on, so the component already counts as hidden during
    // the search and the focus notices.
    flags |= kHidden;
    ComponentContainer* root = GetRoot();
    Component* f = root->GetFocus();
    // The focus may sit in a descendant or in something owned by this component, so IsDescendantOf
    // is used and not a plain comparison.
    if (f && parent && f->IsDescendantOf(this)) {
        Component* next = parent->FindNextFocusable(f, false);
        if (next && next != f) {
            next->TakeFocus();
        }
    }
    root->DropUnusableHolders();
}

void Component::SetCapture() { GetRoot()->SetCapture(this); }

void Component::BecomeModal() { GetRoot()->SetModal(this); }

bool Component::BeginMove()
{
    // The flag marks one move at a time. While it is set, DefaultProcessEvent ignores mouse
    // movement, buttons and wheel for this component, until EndMove.
    if (flags & kMoving) {
        return false;
    }
    flags |= kMoving;
    return true;
}

void Component::EndMove() { flags &= ~kMoving; }

// ---- event reaction ----

bool Component::ProcessEvent(const ComponentEvent& event)
{
    // A removed component reacts to nothing, even if it is still in memory until the current
    // delivery ends.
    if (flags & kRemoved) {
        return false;
    }
    const DeliveryScope delivery;
    const u32 t = event.type;
    if (((t >= 1 && t <= 13) || t == kKeyDown || t == kKeyUp || t == kCharacter) && !IsEnabled()) {
        return false;
    }
    switch (t) {
    case kAttached: RaiseEvent(kOutAttached); break;
    case kDetached: RaiseEvent(kOutDetached); break;
    case kChildAdded:
    case kChildRemoved:
        if (event.component) {
            // The notice carries the child's id and pointer, and goes straight to this component's
            // own handlers.
            OutputEvent notice{t == kChildAdded ? u32(kOutChildAdded) : u32(kOutChildRemoved), event.component->id,
                               0, 0, 0, 0, event.component};
            CallHandlers(notice);
        }
        break;
    case kCloseWithResult:
        if (parent) {
            // Posted before Remove, because PostEvent says nothing once the component is marked as
            // removed.
            PostEvent(kOutClosed, event.param);
            parent->Remove(this);
        }
        break;
    default: break;
    }
    // The container goes first, and the base reaction runs only if it did not use the event. The
    // flags are thus up to date when the holders are checked below.
    const bool used = ComponentContainer::ProcessEvent(event) || DefaultProcessEvent(event);
    // Hidden or disabled, by itself or with its subtree: a mouse holder inside lets go.
    if (t == kEnable || t == kFlagsChanged) {
        GetRoot()->DropUnusableHolders();
    }
    return used;
}

bool Component::DragCheck(const ComponentEvent& event)
{
    ComponentContainer* root = GetRoot();
    if (!(flags & kHasFocus) || !(flags & kDraggable) || root->GetDragVisual()) {
        return false;
    }
    // Movement below 5 on both axes is still a click: from a press at 100, 100 the point 104, 104
    // starts nothing, while 105, 100 starts a drag. The 64-bit difference cannot overflow.
    if (std::abs(i64(event.x) - pressPoint.x) < 5 && std::abs(i64(event.y) - pressPoint.y) < 5) {
        return false;
    }
    // The record lives on the stack and is passed by address, so a handler may fill it in during
    // the event but must not keep the pointer.
    tDragRecord record;
    ComponentEvent query;
    query.type = kDragQuery;
    query.param = ParamFromPointer(&record);
    query.component = this;
    const bool used = ProcessEvent(query);
    if (!used || !record.visual) {
        // If the query yields no visual, handlers are asked for one and get the pointer position
        // in x and y. Both are zeroed afterwards, so that position is not taken for the visual's
        // offset and the visual is placed right at the pointer.
        record.x = event.x;
        record.y = event.y;
        PostEvent(kOutDragVisualWanted, ParamFromPointer(&record));
        record.x = 0;
        record.y = 0;
        if (!record.visual) {
            return true;
        }
    }
    Component* visual = record.visual;
    // The moving flag makes the visual's own DefaultProcessEvent ignore the mouse while it is
    // being dragged.
    visual->BeginMove();
    visual->SetFlags(kNoHitTest, 0);
    record.source = this;
    if (visual->parent) {
        // The visual leaves its parent: the root keeps no focus, capture or hot reference into it.
        visual->parent->ForgetChild(visual);
        visual->parent->Detach(visual);
    }
    root->StartDrag(visual, this);
    root->Add(visual);
    // The offset is kept for the rest of the drag: with offset -5, -5 and the pointer at 200, 100
    // in root coordinates, the visual is placed at 195, 95.
    grabOffset = tPoint(record.x, record.y);
    const tPoint rp = PointToRoot(tPoint(event.x, event.y));
    visual->SetPosition(ClampI32(i64(grabOffset.x) + rp.x), ClampI32(i64(grabOffset.y) + rp.y));
    PostEvent(kOutDragStarted, ParamFromPointer(&record));
    return true;
}

// Returns true when the event is used up. Cases that only pass an event on to the handlers return
// false, so the caller can tell that nothing here consumed it.
bool Component::DefaultProcessEvent(const ComponentEvent& event)
{
    const bool movingNow = (flags & kMoving) != 0;
    const tPoint p(event.x, event.y);
    const EventParam ex = event.x, ey = event.y, eb = event.buttons;
    switch (event.type) {
    case kMouseEnter: PostEvent(kOutMouseEnter); return false;
    case kMouseLeave: PostEvent(kOutMouseLeave); return false;
    case kMouseMove:
        if (movingNow) {
            return false;
        }
        if (!IsHot() && IsInside(&p)) {
            // Set before the nested ProcessEvent call, so a move event sent by an enter handler
            // does not announce the enter again.
            flags |= kHot;
            ComponentEvent enter;
            enter.type = kMouseEnter;
            enter.buttons = event.buttons;
            enter.x = event.x;
            enter.y = event.y;
            ProcessEvent(enter);
        }
        PostEvent(kOutMouseMove, ex, ey, eb, event.param);
        if (event.buttons & 1) {
            return DragCheck(event);
        }
        return false;
    case kMouseWheel:
        if (!movingNow) {
            PostEvent(kOutMouseWheel, ex, ey, eb, event.param);
        }
        return false;
    case kLeftDown: {
        if (movingNow) {
            return false;
        }
        PostEvent(kOutLeftDown, ex, ey, eb, event.param);
        // A null result means that no child lies under the point and the press belongs to this
        // component. DragCheck later measures from pressPoint and also requires the focus taken
        // here.
        if (!FindComponentAt(p, false, false)) {
            if (!(flags & kNoFocusOnClick)) {
                TakeFocus();
            }
            pressPoint = p;
            return true;
        }
        return false;
    }
    case kLeftUp:
        if (!movingNow) {
            PostEvent(kOutLeftUp, ex, ey, eb, event.param);
        }
        return false;
    case kEdgeMouseMove: {
        if (movingNow) {
            return false;
        }
        if (!IsHot()) {
            flags |= kHot;
            ComponentEvent enter;
            enter.type = kMouseEnter;
            enter.buttons = event.buttons;
            enter.x = event.x;
            enter.y = event.y;
            ProcessEvent(enter);
        }
        if (event.buttons && !(flags & kNoFocusOnClick)) {
            TakeFocus();
        }
        // BeginMove stands last because it sets the moving flag, which must not happen when the
        // button or the kMovable test fails. The grab point is stored in root coordinates, as the
        // component's own will shift during the move.
        if ((event.buttons & 1) && (flags & kMovable) && BeginMove()) {
            grabOffset = PointToRoot(p);
            GetRoot()->SetMoving(this);
            return true;
        }
        return false;
    }
    case kRightDown:
        if (movingNow) {
            return false;
        }
        PostEvent(kOutRightDown, ex, ey, eb, event.param);
        if (!FindComponentAt(p, false, false) && !(flags & kNoFocusOnClick)) {
            TakeFocus();
        }
        return false;
    case kRightUp:
        if (!movingNow) {
            PostEvent(kOutRightUp, ex, ey, eb, event.param);
        }
        return false;
    case kKeyDown: PostEvent(kOutKeyDown, event.key); return false;
    case kKeyUp: PostEvent(kOutKeyUp, event.key); return false;
    case kCharacter: PostEvent(kOutCharacter, event.key); return false;
    // Calls Deliver directly, so neither an override of RaiseEvent nor the removed check in
    // PostEvent applies.
    case kFocusLost: Deliver(this, id, kOutFocusLost, 0, 0, 0, 0); return false;
    case kSetSize:
        width = event.x;
        height = event.y;
        RecalcClientRect();
        return true;
    case kSetPosition:
        x = event.x;
        y = event.y;
        PostEvent(kOutMoved, ex, ey);
        return true;
    case kCloseRequest: {
        ComponentContainer* root = GetRoot();
        // Modality is given up before kOutClosing is posted, so a handler can open another modal
        // component. The component itself stays in the tree; kCloseWithResult is what removes it.
        if (root->GetModal() == this) {
            root->SetModal(nullptr);
        }
        PostEvent(kOutClosing);
        return false;
    }
    case kEnable:
        if (event.param) {
            flags &= ~kDisabled;
        } else {
            flags |= kDisabled;
        }
        return false;
    case kSetClientSize: {
        // The wanted client size grows by the edges on both sides: with a border of 1, a client
        // area of 100 by 50 makes the component 102 by 52.
        tPoint size(event.x, event.y);
        AdjustRectForEdges(&size, true);
        width = size.x;
        height = size.y;
        RecalcClientRect();
        return true;
    }
    case kSetCaption:
        // A null pointer leaves the caption unchanged, yet the event still counts as used.
        if (const Kelb::String* text = ParamToPointer<const Kelb::String>(event.param)) {
            caption = *text;
        }
        return true;
    default: return false;
    }
}

} // namespace GUI
