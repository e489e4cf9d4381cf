// A node of the GUI tree: ordered children, routing of component events to the child
// under the mouse, and the tree-wide state kept at the root (focus, modal, capture, moves
// and drags). Removal is deferred to DeleteRemovedComponents.
#pragma once
#include <deque>
#include <vector>

#include "gui/Events/EventListener.h"
#include "gui/Events/EventProducer.h"
#include "gui/GUIEvents.h"
#include "math/Vector.h"

namespace GUI {

class Component;
class ComponentContainer;

// A pointer to a component that the component clears when it is deleted, so that it never
// leads to freed memory: the root's focus, capture, modal, moved and dragged components, a
// container's hot child and a component's owner are such references. It reads as the
// component (or null) and is set like a plain pointer; setting it to a component that is
// being deleted leaves it null.
class ComponentRef {
public:
    ComponentRef() = default;
    ComponentRef(Component* component) { Attach(component); }
    ComponentRef(const ComponentRef& other) { Attach(other.target); }
    ~ComponentRef() { Release(); }
    ComponentRef& operator=(const ComponentRef& other)
    {
        Set(other.target);
        return *this;
    }
    ComponentRef& operator=(Component* component)
    {
        Set(component);
        return *this;
    }

    operator Component*() const { return target; }
    Component* operator->() const { return target; }
    Component* Get() const { return target; }

private:
    void Set(Component* component)
    {
        if (component != target) {
            Release();
            Attach(component);
        }
    }
    void Attach(Component* component);
    void Release();

    Component* target = nullptr;
    // The other references to the same component (a list the component keeps the head of).
    ComponentRef* previous = nullptr;
    ComponentRef* next = nullptr;

    friend class ComponentContainer;
};

// Marks a delivery on its way: an event routed into the tree or raised from it, or the
// per-frame walk. A component deleted by the tree while one is under way (its parent's
// DetachAll, the deletion of removed components) is taken out of the tree at once and kept
// alive until the outermost delivery has ended, so that code still running on it or on its
// parent never meets freed memory.
class DeliveryScope {
public:
    DeliveryScope();
    ~DeliveryScope();
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

    static bool Active();
};

namespace detail {
// Entries of child and removal lists looked at by the tree's list operations, read by
// tests of their cost.
extern u64 treeListSteps;
} // namespace detail

class ComponentContainer : public EventProducer<OutputEvent>, public EventListener<OutputEvent> {
public:
    ComponentContainer() = default;
    // Copies the geometry and the listener lists; never children or tree references.
    ComponentContainer(const ComponentContainer& other);
    ComponentContainer& operator=(const ComponentContainer&) = delete;
    ~ComponentContainer() override;

    using EventProducer<OutputEvent>::SendEvent;

    // Output events reaching this container as a listener are not handled.
    bool ProcessEvent(const OutputEvent&) override { return false; }

    virtual bool Add(Component* child);
    virtual bool Detach(Component* child);
    virtual void DetachAll();
    virtual void Remove(Component* child);
    virtual void RemoveAll(bool hiddenOnly);
    virtual void ToggleChildrenVisible();
    virtual bool EnableInput(bool enable);
    virtual ComponentContainer* GetRoot();
    virtual void SetModal(Component* component);
    virtual bool IsBlockedByModal(Component* component);
    virtual bool Deliver(Component* component, u32 id, u32 type, EventParam p1, EventParam p2, EventParam p3,
                         EventParam p4);
    virtual void Raise(Component* component, u32 id, u32 type, EventParam p1, EventParam p2, EventParam p3,
                       EventParam p4);
    virtual bool ProcessEvent(const ComponentEvent& event);
    virtual tRect* GetClientRect(tRect* rect);
    virtual i32 GetClientArea(tRect* rect);
    virtual tPoint* GetClientOrigin(tPoint* point);
    virtual void SetFocus(Component* component);
    virtual Component* GetFocus() { return focus; }

    void SetCapture(Component* component);
    void ReleaseCapture();
    // Lets go of the root's mouse holders, the capture and the frame move, when they can take
    // no input any more (hidden, disabled or removed, themselves or through an ancestor), so
    // that the mouse goes where it would without them.
    void DropUnusableHolders();
    Component* GetCapture() const { return capture; }
    Component* GetModal() const { return modal; }
    Component* GetHot() const { return hot; }
    Component* GetMoving() const { return moving; }
    Component* GetDragVisual() const { return dragVisual; }
    Component* GetDragSource() const { return dragSource; }
    void SetMoving(Component* component) { moving = component; }
    void StartDrag(Component* visual, Component* source);

    void PostComponentEvent(const ComponentEvent& event) { posted.push_back(event); }
    void ProcessPostedEvents();
    void DeleteRemovedComponents(bool recursive);

    Component* FindComponentAt(const tPoint& point, bool recursive, bool skipNoHit);
    Component* FindComponentByID(u32 id);
    // The next tab stop after current in this container's subtree (depth first), wrapping
    // to the first one; current when there is no other; null without children.
    Component* FindNextFocusable(Component* current, bool backward);

    Component* FirstChild() const { return children.empty() ? nullptr : children.front(); }
    Component* NextChild(Component* child) const;
    Component* PreviousChild(Component* child) const;
    const std::vector<Component*>& Children() const { return children; }
    // Constant time: a child knows the container that lists it.
    bool HasChild(const Component* child) const;
    ComponentContainer* GetParent() const { return parent; }
    bool IsClosing() const { return closing != 0; }
    void SetClosing(bool value) { closing = value ? 1 : 0; }
    bool IsInputDisabled() const { return inputDisabled != 0; }
    u32 GetLastButtons() const { return lastButtons; }
    void SetLastButtons(u32 buttons) { lastButtons = buttons; }
    void ReplaceFont(class XFont* oldFont, class XFont* newFont);

    // Logs the tree, one line per component.
    void DumpTree(u32 depth = 0) const;

    // The displayer's update walk: true the first time it asks in its walk number walk, so
    // that a component moved or re-added during the walk is not updated twice.
    bool TakeUpdateTurn(u32 walk)
    {
        if (updateWalk == walk) {
            return false;
        }
        updateWalk = walk;
        return true;
    }

protected:
    // Clears every root reference (focus, modal, capture, move, drag) that lies in the
    // subtree of component, without events to components that are going.
    void ForgetSubtree(Component* component);
    void ForgetChild(Component* child);
    // The bare list operation used by the component's own Detach.
    void EraseChild(Component* child);
    // Marks this container and its ancestors as holding removed children.
    void MarkRemovalPending();
    // True when child is this container or one of its ancestors: adding it would make a ring.
    bool WouldEncloseItself(const Component* child) const;
    // Deletes a component that has left the tree, or keeps it for the end of the delivery
    // under way.
    static void Dispose(Component* child);
    Component* FindNextFocusableIn(Component* current, bool backward, bool& passed);

    ComponentRef hot;
    ComponentContainer* parent = nullptr;
    ComponentRef capture;
    ComponentRef modal;
    ComponentRef focus;
    tRect clientRect;
    u8 inputDisabled = 0;
    u32 lastButtons = 0;
    std::deque<ComponentEvent> posted;
    u8 closing = 0;
    ComponentRef moving;
    ComponentRef dragVisual;
    ComponentRef dragSource;
    std::vector<Component*> children;
    std::vector<Component*> removed;
    // Set while this container stands in its parent's children.
    bool listed = false;
    // Set when this container or one below it may have removed children waiting, so that
    // DeleteRemovedComponents walks only the branches that have some.
    bool removalBelow = false;
    // Set when its deletion begins: no reference is set to it any more.
    bool dying = false;
    // The last update walk that updated it.
    u32 updateWalk = 0;

private:
    // Clears every reference to this component (ComponentRef); its deletion calls it.
    void ClearReferences();

    // The first of the references to this component.
    ComponentRef* references = nullptr;

    friend class Component;
    friend class ComponentRef;
    friend class DeliveryScope;
};

} // namespace GUI
