#include "gui/ComponentContainer.h"

#include <algorithm>
#include <string>

#include "foundation/DebugLog.h"
#include "gui/Component.h"

namespace GUI {

namespace detail {
u64 treeListSteps = 0;
} // namespace detail

namespace {

u32 g_deliveryDepth = 0;

// Components that left the tree during a delivery, deleted when the outermost one ends.
std::vector<Component*>& Deferred()
{
    static auto* deferred = new std::vector<Component*>();
    return *deferred;
}

} // namespace

DeliveryScope::DeliveryScope() { ++g_deliveryDepth; }

DeliveryScope::~DeliveryScope()
{
    if (--g_deliveryDepth != 0) {
        return;
    }
    // A deletion may start a delivery of its own and defer more: work until none is left.
    std::vector<Component*> batch;
    while (!Deferred().empty()) {
        batch.clear();
        batch.swap(Deferred());
        for (Component* c : batch) {
            delete c;
        }
    }
}

bool DeliveryScope::Active() { return g_deliveryDepth != 0; }

void ComponentContainer::Dispose(Component* child)
{
    child->closing = 1;
    if (!DeliveryScope::Active()) {
        delete child;
        return;
    }
    // Out of the tree for good: removed, unlisted, without a parent and without listeners.
    child->flags |= kRemoved;
    child->listed = false;
    child->parent = nullptr;
    child->parentComponent = nullptr;
    child->RemoveAllListeners();
    Deferred().push_back(child);
}

bool ComponentContainer::WouldEncloseItself(const Component* child) const
{
    for (const ComponentContainer* c = this; c; c = c->parent) {
        if (c == static_cast<const ComponentContainer*>(child)) {
            return true;
        }
    }
    return false;
}

void ComponentRef::Attach(Component* component)
{
    ComponentContainer* node = component;
    if (!node || node->dying) {
        return;
    }
    target = component;
    previous = nullptr;
    next = node->references;
    if (next) {
        next->previous = this;
    }
    node->references = this;
}

void ComponentRef::Release()
{
    if (!target) {
        return;
    }
    ComponentContainer* node = target;
    if (previous) {
        previous->next = next;
    } else {
        node->references = next;
    }
    if (next) {
        next->previous = previous;
    }
    target = nullptr;
    previous = next = nullptr;
}

void ComponentContainer::ClearReferences()
{
    while (references) {
        ComponentRef* r = references;
        references = r->next;
        r->target = nullptr;
        r->previous = r->next = nullptr;
    }
}

ComponentContainer::ComponentContainer(const ComponentContainer& other)
    : EventProducer<OutputEvent>(other), EventListener<OutputEvent>(other), clientRect(other.clientRect),
      inputDisabled(other.inputDisabled), lastButtons(other.lastButtons), posted(other.posted)
{
}

ComponentContainer::~ComponentContainer()
{
    dying = true;
    closing = 1;
    for (Component* child : std::vector<Component*>(children)) {
        Remove(child);
    }
    DeleteRemovedComponents(true);
    // Children added while closing (none normally) go as well.
    std::vector<Component*> left;
    left.swap(children);
    for (Component* child : left) {
        child->listed = false;
        Dispose(child);
    }
    ClearReferences();
}

bool ComponentContainer::HasChild(const Component* child) const
{
    return child && child->parent == this && child->listed;
}

void ComponentContainer::EraseChild(Component* child)
{
    if (!HasChild(child)) {
        return;
    }
    auto it = std::find(children.begin(), children.end(), child);
    detail::treeListSteps += children.size();
    children.erase(it);
    child->listed = false;
    // A removed child that leaves is no longer this container's to delete.
    if (child->IsRemoved()) {
        detail::treeListSteps += removed.size();
        std::erase(removed, child);
    }
}

void ComponentContainer::MarkRemovalPending()
{
    for (ComponentContainer* c = this; c && !c->removalBelow; c = c->parent) {
        c->removalBelow = true;
    }
}

bool ComponentContainer::Add(Component* child)
{
    if (!child) {
        return false;
    }
    if (child->parent) {
        DebugLog("Component already has parent!");
        return false;
    }
    if (static_cast<ComponentContainer*>(child) == this) {
        DebugLog("Tried to add component to itself!");
        return false;
    }
    if (WouldEncloseItself(child)) {
        DebugLog("Tried to add component to its own subtree!");
        return false;
    }
    // The attached notice's handlers may change the tree in any way: nothing they take out is
    // deleted before this call has ended.
    const DeliveryScope delivery;
    // A component added again after its removal (taken out with Detach before its deletion)
    // is a live one: no longer waiting for deletion, nor closing.
    child->flags &= ~kRemoved;
    child->closing = 0;
    child->parent = this;
    children.push_back(child);
    child->listed = true;
    if (child->removalBelow) {
        MarkRemovalPending();
    }
    ComponentEvent attached;
    attached.type = kAttached;
    child->ProcessEvent(attached);
    // A handler took it out again meanwhile: this container has no child to be told of.
    if (!HasChild(child) || child->IsRemoved()) {
        return false;
    }
    ComponentEvent added;
    added.type = kChildAdded;
    added.component = child;
    return ProcessEvent(added);
}

void ComponentContainer::ForgetSubtree(Component* component)
{
    ComponentContainer* root = GetRoot();
    if (root->focus && root->focus->IsInSubtreeOf(component)) {
        root->SetFocus(nullptr);
        if (root->focus && root->focus->IsInSubtreeOf(component)) {
            root->focus = nullptr;
        }
    }
    if (root->modal && root->modal->IsInSubtreeOf(component)) {
        root->SetModal(nullptr);
    }
    if (root->capture && root->capture->IsInSubtreeOf(component)) {
        root->ReleaseCapture();
        // A capture-lost handler took it back meanwhile: the subtree still gives it up.
        if (root->capture && root->capture->IsInSubtreeOf(component)) {
            root->capture = nullptr;
        }
    }
    if (root->moving && root->moving->IsInSubtreeOf(component)) {
        root->moving->flags &= ~kMoving;
        root->moving = nullptr;
    }
    if (root->dragVisual && root->dragVisual->IsInSubtreeOf(component)) {
        root->dragVisual->flags &= ~kMoving;
        root->dragVisual = nullptr;
        root->dragSource = nullptr;
    }
    if (root->dragSource && root->dragSource->IsInSubtreeOf(component)) {
        root->dragSource = nullptr;
    }
    if (hot == component) {
        hot = nullptr;
    }
    if (modal == component) {
        modal = nullptr;
    }
}

// Focus, hot, modal and capture references to a child that leaves this container.
// The whole subtree goes with it: the root may not keep a focus, capture or drag inside it.
void ComponentContainer::ForgetChild(Component* child)
{
    ForgetSubtree(child);
    if (capture == child) {
        ReleaseCapture();
        capture = nullptr;
    }
}

bool ComponentContainer::Detach(Component* child)
{
    if (!HasChild(child)) {
        return false;
    }
    const DeliveryScope delivery;
    ForgetChild(child);
    // A focus handler took it out meanwhile.
    if (!HasChild(child)) {
        return false;
    }
    EraseChild(child);
    child->parentComponent = nullptr;
    child->parent = nullptr;
    ComponentEvent detached;
    detached.type = kDetached;
    child->ProcessEvent(detached);
    ComponentEvent gone;
    gone.type = kChildRemoved;
    gone.component = child;
    return ProcessEvent(gone);
}

void ComponentContainer::DetachAll()
{
    const DeliveryScope delivery;
    // Out of the list first, so that the focus and capture notices below find none of them a
    // child any more (a child their handlers add stays).
    std::vector<Component*> gone;
    gone.swap(children);
    removed.clear();
    for (Component* child : gone) {
        child->listed = false;
    }
    for (Component* child : gone) {
        ForgetChild(child);
    }
    // Detached as Detach leaves a child: without a parent, the caller's to add elsewhere or
    // delete. One already removed was waiting for its deletion and still gets it.
    for (Component* child : gone) {
        if (child->IsRemoved()) {
            Dispose(child);
            continue;
        }
        child->parent = nullptr;
        child->parentComponent = nullptr;
    }
}

void ComponentContainer::Remove(Component* child)
{
    if (!child || child->IsRemoved() || !HasChild(child)) {
        return;
    }
    const DeliveryScope delivery;
    if (!closing) {
        child->RaiseEventOnTree(kOutClosing);
        // A closing handler took it out of this container meanwhile.
        if (!HasChild(child) || child->IsRemoved()) {
            return;
        }
        child->closing = 1;
    }
    // Every root reference into the subtree goes, not only those to the child itself.
    ForgetSubtree(child);
    if (capture == child) {
        ReleaseCapture();
    }
    // A focus or capture handler took it out of this container meanwhile.
    if (!HasChild(child) || child->IsRemoved()) {
        return;
    }
    child->RemoveAllListeners();
    removed.push_back(child);
    child->flags |= kRemoved;
    MarkRemovalPending();
}

void ComponentContainer::RemoveAll(bool hiddenOnly)
{
    // Closing handlers may take children out while the list is walked.
    const DeliveryScope delivery;
    for (Component* child : std::vector<Component*>(children)) {
        if (!hiddenOnly || !child->IsVisible()) {
            Remove(child);
        }
    }
}

void ComponentContainer::DeleteRemovedComponents(bool recursive)
{
    if (recursive && !removalBelow) {
        return;
    }
    // The notices of the subtrees that go may change the tree: nothing is freed while this
    // container still walks its lists.
    const DeliveryScope delivery;
    if (recursive) {
        // Cleared first: a removal made while this runs marks the branch again.
        removalBelow = false;
        // By index: deleting may change the list (a child that goes is not visited).
        for (size_t i = 0; i < children.size(); ++i) {
            ++detail::treeListSteps;
            Component* child = children[i];
            if (child->removalBelow) {
                child->DeleteRemovedComponents(true);
            }
        }
    }
    // Deleting may remove further children; work until none is left.
    std::vector<Component*> batch;
    while (!removed.empty()) {
        batch.clear();
        batch.swap(removed);
        // Out of the list in one pass, keeping the order of the others; then deleted in order.
        size_t going = 0;
        for (Component* child : batch) {
            ++detail::treeListSteps;
            if (HasChild(child)) {
                child->listed = false;
                batch[going++] = child;
            }
        }
        batch.resize(going);
        if (going == 0) {
            continue;
        }
        detail::treeListSteps += children.size();
        std::erase_if(children, [](const Component* c) { return !c->listed; });
        for (Component* child : batch) {
            child->closing = 1;
            ForgetSubtree(child);
            Dispose(child);
        }
    }
}

void ComponentContainer::ToggleChildrenVisible()
{
    const DeliveryScope delivery;
    for (Component* child : std::vector<Component*>(children)) {
        // One that an earlier child's notice took out is no longer this container's.
        if (HasChild(child)) {
            child->SetVisible(!child->IsVisible());
        }
    }
}

bool ComponentContainer::EnableInput(bool enable)
{
    inputDisabled = enable ? 0 : 1;
    return inputDisabled != 0;
}

ComponentContainer* ComponentContainer::GetRoot()
{
    ComponentContainer* c = this;
    while (c->parent) {
        c = c->parent;
    }
    return c;
}

void ComponentContainer::SetModal(Component* component) { modal = component; }

bool ComponentContainer::IsBlockedByModal(Component* component)
{
    if (!component) {
        return false;
    }
    Component* m = GetRoot()->modal;
    if (!m || component == m) {
        return false;
    }
    return !m->IsDescendantOf(component) && !component->IsDescendantOf(m);
}

bool ComponentContainer::Deliver(Component* component, u32 id, u32 type, EventParam p1, EventParam p2,
                                 EventParam p3, EventParam p4)
{
    if (!component) {
        return false;
    }
    const DeliveryScope delivery;
    OutputEvent event{type, id, p1, p2, p3, p4, component};
    component->CallHandlers(event);
    return component->SendEvent(event);
}

void ComponentContainer::Raise(Component* component, u32 id, u32 type, EventParam p1, EventParam p2, EventParam p3,
                               EventParam p4)
{
    if (!component || component->IsRemoved()) {
        return;
    }
    const DeliveryScope delivery;
    OutputEvent event{type, id, p1, p2, p3, p4, component};
    GetRoot()->SendEvent(event);
    Deliver(component, id, type, p1, p2, p3, p4);
}

void ComponentContainer::SetCapture(Component* component)
{
    const DeliveryScope delivery;
    ComponentContainer* root = GetRoot();
    Component* old = root->capture;
    root->capture = component;
    if (old && old != component) {
        old->RaiseEvent(kOutCaptureLost, ParamFromPointer(component));
        old->OnCaptureLost();
    }
    if (!component || root->capture != component) {
        return;
    }
    // The capture-lost handler took it out of this tree meanwhile: no one holds the capture.
    if (component->IsRemoved() || component->GetRoot() != root) {
        root->capture = nullptr;
        return;
    }
    component->RaiseEvent(kOutCaptureGained);
}

void ComponentContainer::ReleaseCapture()
{
    const DeliveryScope delivery;
    ComponentContainer* root = GetRoot();
    Component* old = root->capture;
    root->capture = nullptr;
    // One being deleted, or inside a container being destroyed, is told nothing.
    if (old && !root->closing && !old->closing) {
        old->RaiseEvent(kOutCaptureLost);
        old->OnCaptureLost();
    }
}

void ComponentContainer::DropUnusableHolders()
{
    ComponentContainer* root = GetRoot();
    if (root->capture && !root->capture->IsUsable()) {
        root->ReleaseCapture();
    }
    if (root->moving && !root->moving->IsUsable()) {
        root->moving->flags &= ~kMoving;
        root->moving = nullptr;
    }
}

void ComponentContainer::StartDrag(Component* visual, Component* source)
{
    ComponentContainer* root = GetRoot();
    root->dragVisual = visual;
    root->dragSource = source;
}

void ComponentContainer::ProcessPostedEvents()
{
    const DeliveryScope delivery;
    std::deque<ComponentEvent> work;
    work.swap(posted);
    for (const ComponentEvent& event : work) {
        ProcessEvent(event);
    }
}

tRect* ComponentContainer::GetClientRect(tRect* rect)
{
    if (rect) {
        *rect = tRect(0, 0, clientRect.Width(), clientRect.Height());
    }
    return rect;
}

i32 ComponentContainer::GetClientArea(tRect* rect)
{
    GetClientRect(rect);
    return 0;
}

tPoint* ComponentContainer::GetClientOrigin(tPoint* point)
{
    if (point) {
        *point = tPoint(clientRect.left, clientRect.top);
    }
    return point;
}

void ComponentContainer::SetFocus(Component* component)
{
    if (component == focus) {
        return;
    }
    const DeliveryScope delivery;
    Component* old = focus;
    if (old) {
        // Forgotten before it is told, so a handler that moves the focus does not come back here.
        focus = nullptr;
        // One being deleted, or inside a container being destroyed, is told nothing: its
        // ancestors may be half destroyed.
        if (closing || old->closing) {
            old->flags &= ~kHasFocus;
        } else {
            old->SetFlags(0, kHasFocus);
            ComponentEvent lost;
            lost.type = kFocusLost;
            old->ProcessEvent(lost);
            Raise(old, old->ID(), kOutFocusLost, ParamFromPointer(component), 0, 0, 0);
        }
        if (focus) {
            // A handler gave the focus elsewhere meanwhile: that choice stands.
            return;
        }
    }
    // The new focus left this tree meanwhile (a focus-lost handler took it out).
    if (!component || component->IsRemoved() || component->GetRoot() != GetRoot()) {
        return;
    }
    focus = component;
    component->SetFlags(kHasFocus, 0);
    // A flags handler gave the focus elsewhere meanwhile.
    if (focus != component) {
        return;
    }
    if (!closing && !component->closing) {
        ComponentEvent gained;
        gained.type = kFocusGained;
        component->ProcessEvent(gained);
        Raise(component, component->ID(), kOutFocusGained, ParamFromPointer(old), 0, 0, 0);
    }
}

Component* ComponentContainer::FindComponentAt(const tPoint& point, bool recursive, bool skipNoHit)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Component* child = *it;
        if (!child->IsVisible() || (skipNoHit && (child->flags & kNoHitTest))) {
            continue;
        }
        // Differences in 64 bits, cut to the 32-bit range: a cut point lies outside as the
        // true one does.
        tPoint local(ClampI32(i64(point.x) - child->x), ClampI32(i64(point.y) - child->y));
        if (!child->IsInside(&local)) {
            continue;
        }
        if (!recursive) {
            return child;
        }
        tPoint origin;
        child->GetClientOrigin(&origin);
        local.x = ClampI32(i64(local.x) - origin.x);
        local.y = ClampI32(i64(local.y) - origin.y);
        Component* inner = child->FindComponentAt(local, true, skipNoHit);
        return inner ? inner : child;
    }
    return nullptr;
}

Component* ComponentContainer::FindComponentByID(u32 id)
{
    for (Component* child : children) {
        if (child->IsRemoved()) {
            continue;
        }
        if (child->ID() == id) {
            return child;
        }
        if (Component* c = child->FindByID(id)) {
            return c;
        }
    }
    return nullptr;
}

Component* ComponentContainer::FindNextFocusableIn(Component* current, bool backward, bool& passed)
{
    const i32 n = i32(children.size());
    for (i32 k = 0; k < n; ++k) {
        Component* child = children[size_t(backward ? n - 1 - k : k)];
        if (!child->IsVisible()) {
            if (child == current) {
                passed = true;
            }
            continue;
        }
        const bool enabled = child->IsEnabled();
        if (!(child->flags & kTabStop) && enabled) {
            if (child == current) {
                passed = true;
            }
            if (Component* found = child->FindNextFocusableIn(current, backward, passed)) {
                return found;
            }
            continue;
        }
        if ((child->flags & kTabStop) && enabled && passed && child != current) {
            return child;
        }
        if (child == current) {
            passed = true;
        }
    }
    return nullptr;
}

Component* ComponentContainer::FindNextFocusable(Component* current, bool backward)
{
    if (children.empty()) {
        return nullptr;
    }
    bool passed = false;
    if (Component* next = FindNextFocusableIn(current, backward, passed)) {
        return next;
    }
    // Wrap: the first tab stop from the same end (current itself when it is the only one).
    bool fromStart = true;
    Component* first = FindNextFocusableIn(nullptr, backward, fromStart);
    return first ? first : current;
}

Component* ComponentContainer::NextChild(Component* child) const
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end() || it + 1 == children.end()) {
        return nullptr;
    }
    return *(it + 1);
}

Component* ComponentContainer::PreviousChild(Component* child) const
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end() || it == children.begin()) {
        return nullptr;
    }
    return *(it - 1);
}

void ComponentContainer::ReplaceFont(XFont* oldFont, XFont* newFont)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Component* child = *it;
        if (child->GetFont() == oldFont) {
            child->SetFont(newFont);
        }
        child->ReplaceFont(oldFont, newFont);
    }
}

void ComponentContainer::DumpTree(u32 depth) const
{
    for (const Component* child : children) {
        std::string line = child->className.CStr();
        if (child->HasFocus()) {
            line += " Focus";
        }
        if (!child->IsEnabled()) {
            line += " Disabled";
        }
        DebugLog("%s%s - (%s)", std::string(size_t(depth) * 2, ' ').c_str(), line.c_str(), child->GetCaption().CStr());
        child->DumpTree(depth + 1);
    }
}

bool ComponentContainer::ProcessEvent(const ComponentEvent& event)
{
    if (inputDisabled) {
        return true;
    }
    const DeliveryScope delivery;
    if (!parent) {
        DropUnusableHolders();
        if (dragVisual) {
            if (event.type != kMouseMove) {
                return true;
            }
            const tPoint p(event.x, event.y);
            if (event.buttons) {
                dragVisual->SetPosition(p.x, p.y);
                dragVisual->SetGrabOffset(p);
                return true;
            }
            tDragRecord record{dragSource, dragVisual, dragVisual->GetUserValue(), 0, 0};
            Component* visual = dragVisual;
            Component* source = dragSource;
            // The visual is ignored by hit tests (flag 0x800), so it is not its own target.
            Component* target = FindComponentAt(p, true, true);
            if (target && (target->flags & kAcceptsDrops)) {
                target->RaiseEvent(kOutDropped, ParamFromPointer(&record));
            } else if (source) {
                source->RaiseEvent(kOutDragEnded, ParamFromPointer(&record));
            }
            if (visual->GetParent()) {
                visual->GetParent()->Remove(visual);
            }
            dragVisual = nullptr;
            dragSource = nullptr;
            return true;
        }
        if (moving) {
            if (event.type != kMouseMove) {
                return true;
            }
            if (!event.buttons) {
                moving->flags &= ~kMoving;
                moving = nullptr;
                return true;
            }
            const tPoint grab = moving->GetGrabOffset();
            const tPoint asked(ClampI32(i64(moving->GetX()) + event.x - grab.x),
                               ClampI32(i64(moving->GetY()) + event.y - grab.y));
            moving->SetPosition(asked.x, asked.y);
            if (moving) {
                moving->SetGrabOffset(tPoint(ClampI32(i64(event.x) + moving->GetX() - asked.x),
                                             ClampI32(i64(event.y) + moving->GetY() - asked.y)));
            }
            return true;
        }
        if (capture && static_cast<ComponentContainer*>(capture) != this) {
            switch (event.type) {
            case kMouseMove: case kMouseWheel: case kLeftDown: case kLeftUp: case kRightDown: case kRightUp: {
                Component* c = capture;
                ComponentEvent local = event;
                const tPoint p = c->RootToLocal(tPoint(event.x, event.y));
                local.x = p.x;
                local.y = p.y;
                const bool inside = c->IsInside(&p);
                if (inside && !c->IsHot()) {
                    c->flags |= kHot;
                    tPoint origin;
                    c->GetClientOrigin(&origin);
                    ComponentEvent enter;
                    enter.type = kMouseEnter;
                    enter.buttons = event.buttons;
                    enter.x = ClampI32(i64(p.x) - origin.x);
                    enter.y = ClampI32(i64(p.y) - origin.y);
                    c->ProcessEvent(enter);
                } else if (!inside && c->IsHot()) {
                    c->flags &= ~kHot;
                    ComponentEvent leave;
                    leave.type = kMouseLeave;
                    c->ProcessEvent(leave);
                }
                c->ProcessEvent(local);
                return true;
            }
            default:
                break;
            }
        }
    }
    switch (event.type) {
    case kMouseLeave:
        if (hot) {
            Component* h = hot;
            h->flags &= ~kHot;
            hot = nullptr;
            ComponentEvent leave;
            leave.type = kMouseLeave;
            h->ProcessEvent(leave);
        }
        return false;
    case kMouseMove: case kMouseWheel: case kLeftDown: case kLeftUp: case kRightDown: case kRightUp: {
        const tPoint p(event.x, event.y);
        Component* q = FindComponentAt(p, false, true);
        if (IsBlockedByModal(q)) {
            return false;
        }
        if (q != hot) {
            Component* old = hot;
            hot = q;
            if (old && old->IsHot()) {
                old->flags &= ~kHot;
                ComponentEvent leave;
                leave.type = kMouseLeave;
                old->ProcessEvent(leave);
            }
        }
        if (!q) {
            return false;
        }
        ComponentEvent local = event;
        local.x = ClampI32(i64(p.x) - q->x);
        local.y = ClampI32(i64(p.y) - q->y);
        tPoint origin;
        q->GetClientOrigin(&origin);
        const tPoint clientPoint(ClampI32(i64(local.x) - origin.x), ClampI32(i64(local.y) - origin.y));
        if (!q->IsInClientArea(&clientPoint)) {
            switch (event.type) {
            case kMouseMove: local.type = kEdgeMouseMove; break;
            case kLeftDown: local.type = kEdgeLeftDown; break;
            case kLeftUp: local.type = kEdgeLeftUp; break;
            case kRightDown: local.type = kEdgeRightDown; break;
            case kRightUp: local.type = kEdgeRightUp; break;
            default: return false;
            }
            q->ProcessEvent(local);
            return true;
        }
        local.x = clientPoint.x;
        local.y = clientPoint.y;
        return q->ProcessEvent(local);
    }
    default:
        return false;
    }
}

} // namespace GUI
