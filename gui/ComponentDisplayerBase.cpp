/*
 * Forms the root of a GUI component tree: it turns raw input into component events, moves the
 * focus, runs the update walk and draws the tree through nested clip rectangles and offsets. Mouse
 * positions arrive in window units and are converted to virtual units before ComponentContainer
 * delivers them. Drawing a level saves clip and offset, reads them back as the base for the
 * children and pops them at the end, so pushes and pops must stay paired. Handlers may change the
 * tree during a walk; a DeliveryScope covers such walks, and DeleteRemovedComponents runs once the
 * scope has closed.
 */
#include "gui/ComponentDisplayerBase.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "Common/Grafik/ColorMath.h"
#include "backends/XInput.h"
#include "foundation/DebugLog.h"
#include "foundation/XmlElement.h"
#include "gui/AssetAccess.h"
#include "winapi.h"

namespace GUI {

namespace {

// Not owned. The constructor sets it and the destructor clears it, so that the free function
// GetSysColor can reach a palette without being handed a displayer.
ComponentDisplayerBase* g_lastDisplayer = nullptr;

using HandlerInterface = IEventHandler<Kelb::tRenderFrameEvent>;

tRect Intersect(const tRect& a, const tRect& b)
{
    tRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.left >= r.right || r.top >= r.bottom) {
        return tRect();
    }
    return r;
}

// The comparisons are strict, so rectangles that share just an edge, such as 0..10 and 10..20, do
// not overlap. A zero-width rectangle strictly inside another does count as overlapping; Intersect
// then reduces it to the default tRect.
bool Overlaps(const tRect& a, const tRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

// Win32 returns a colour with red in the low byte and no alpha. Swapping red and blue and setting
// the top byte gives opaque ARGB: pure red 0x000000FF becomes 0xFFFF0000.
u32 SystemColour(int index) { return 0xFF000000u | (Kelb::Graphic::SwapRedBlue(u32(::GetSysColor(index))) & 0xFFFFFFu); }

// Reads the palette of the displayer constructed last. The result is 0 before there is one and
// after that one is destroyed, even if an older displayer still exists.
u32 GetSysColor(u32 i) { return g_lastDisplayer ? g_lastDisplayer->GetColor(i) : 0; }

// Taken from the steady clock, so it does not jump when the system time is set. The value is good
// for differences between two calls, not as a time of day.
u64 Milliseconds()
{
    using namespace std::chrono;
    return u64(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1000000);
}

u32 DoubleClickTime() { return u32(::GetDoubleClickTime()); }

ComponentDisplayerBase::ComponentDisplayerBase() : frameSections(kFrameSectionCount)
{
    for (u32 i = 0; i <= 24; ++i) {
        colours[i] = SystemColour(int(i));
    }
    // Windows leaves system colour index 25 unassigned, so the slots from here on are shifted by
    // one: slot 25 holds system colour 26 and slot 29 holds system colour 30.
    for (u32 i = 25; i <= 29; ++i) {
        colours[i] = SystemColour(int(i + 1));
    }
    colours[30] = 0xFFFFFFFFu;
    colours[31] = 0xFF000000u;
    colours[32] = colours[33] = SystemColour(8);
    colours[34] = 0xC0FFFFFFu;
    colours[35] = 0xFF000000u;
    g_lastDisplayer = this;
}

ComponentDisplayerBase::~ComponentDisplayerBase()
{
    // A displayer constructed later may have taken over the pointer; destroying the older one must
    // not cut GetSysColor off from it.
    if (g_lastDisplayer == this) {
        g_lastDisplayer = nullptr;
    }
    closing = 1;
    // The subtree goes while this object is still a displayer.
    for (Component* child : std::vector<Component*>(children)) {
        Remove(child);
    }
    DeleteRemovedComponents(true);
}

// ---- services ----

void ComponentDisplayerBase::HookWindowFrame(Kelb::IService* service)
{
    // A null service, or one that does not offer the render frame interface, fails the cast and is
    // ignored. OnRenderFrame gets this object back through its user pointer.
    if (auto* handler = dynamic_cast<HandlerInterface*>(service)) {
        handler->AddHandler(this, &ComponentDisplayerBase::OnRenderFrame);
        windowFrame = service;
    }
}

void ComponentDisplayerBase::UnhookWindowFrame(Kelb::IService* service)
{
    if (auto* handler = dynamic_cast<HandlerInterface*>(service)) {
        handler->RemoveHandler(this, &ComponentDisplayerBase::OnRenderFrame);
    }
    // The pointer is compared first, so unhooking some other service leaves the remembered window
    // frame in place.
    if (windowFrame == service) {
        windowFrame = nullptr;
    }
}

void ComponentDisplayerBase::HookInput(Kelb::IService* service)
{
    if (auto* in = dynamic_cast<XInput*>(service)) {
        in->AddListener(this);
        input = in;
    }
}

void ComponentDisplayerBase::UnhookInput(Kelb::IService* service)
{
    if (auto* in = dynamic_cast<XInput*>(service)) {
        in->RemoveListener(this);
    }
    // Cleared whether or not the cast worked. ProcessEvent tests this pointer before asking for
    // the modifier key, so Tab then moves forward.
    input = nullptr;
}

void ComponentDisplayerBase::OnServiceAdded(const char* name, Kelb::IService* service)
{
    if (!name) {
        return;
    }
    if (std::string(name) == "WindowFrame") {
        HookWindowFrame(service);
    } else if (std::string(name) == "Input") {
        HookInput(service);
    }
}

void ComponentDisplayerBase::OnServiceRemoved(const char* name, Kelb::IService* service)
{
    if (!name) {
        return;
    }
    if (std::string(name) == "WindowFrame") {
        UnhookWindowFrame(service);
    } else if (std::string(name) == "Input") {
        UnhookInput(service);
    }
}

// Picks up services that were registered before this call; those that come later arrive through
// OnServiceAdded. Without an environment nothing is hooked here.
void ComponentDisplayerBase::Init()
{
    Kelb::IEnvironment* env = GetEnvironment();
    if (!env) {
        return;
    }
    if (Kelb::IService* frame = env->Service("WindowFrame")) {
        HookWindowFrame(frame);
    }
    if (Kelb::IService* in = env->Service("Input")) {
        HookInput(in);
    }
}

void ComponentDisplayerBase::Exit()
{
    Kelb::IEnvironment* env = GetEnvironment();
    if (env) {
        if (Kelb::IService* frame = env->Service("WindowFrame")) {
            UnhookWindowFrame(frame);
        }
        if (Kelb::IService* in = env->Service("Input")) {
            UnhookInput(in);
        }
    }
    // Done outside the environment test, so the pointer is dropped even when the environment is
    // already gone.
    input = nullptr;
}

// The result tells whether the message was the one handled here, not whether a font was found: a
// missing sender is logged and still gives true.
bool ComponentDisplayerBase::OnNotify(const char* message, Kelb::IService* sender)
{
    if (!message || std::string(message) != "AssetLoader.AssetsLoaded") {
        return false;
    }
    if (!sender) {
        DebugLog("CComponentDisplayerBase No AssetLoader found");
        return true;
    }
    LoadDefaultFont(sender);
    return true;
}

void ComponentDisplayerBase::LoadDefaultFont(Kelb::IService* assetLoader)
{
    // When the asset is not found the font set earlier stays, so a failed lookup does not take
    // away a working default.
    if (XFont* font = FindFontAsset(assetLoader, "GUI.Default")) {
        defaultFont = font;
    }
}

void ComponentDisplayerBase::OnRenderFrame(void* user, const Kelb::tRenderFrameEvent& event)
{
    auto* self = static_cast<ComponentDisplayerBase*>(user);
    // A zero width or height is dropped, because passing it on would collapse clientRect and send
    // that size through the whole tree.
    if (self && event.type == 1 && event.width != 0 && event.height != 0) {
        self->OnWindowSize(event.width, event.height);
    }
}

// ---- sizes ----

void ComponentDisplayerBase::SetSize(const tPoint& window, const tPoint& virt)
{
    windowSize = window;
    virtualSize = virt;
    clientRect = tRect(0, 0, window.x, window.y);
}

bool ComponentDisplayerBase::IsScaling() const
{
    // All four values must be non-zero because the conversions divide by windowSize in one
    // direction and by virtualSize in the other. Otherwise window and virtual units are the same.
    return virtualSize.x != 0 && virtualSize.y != 0 && windowSize.x != 0 && windowSize.y != 0;
}

void ComponentDisplayerBase::SendWindowSize(Component* component, i32 width, i32 height)
{
    ComponentEvent e;
    e.type = kWindowSize;
    e.x = width;
    e.y = height;
    component->ProcessEvent(e);
    // The component handles the event before its children do. Its list is copied after that, so
    // children added by the handler are included and changes made further down do not disturb this
    // loop.
    for (Component* child : std::vector<Component*>(component->Children())) {
        SendWindowSize(child, width, height);
    }
}

void ComponentDisplayerBase::OnWindowSize(i32 width, i32 height)
{
    i32 w = width, h = height;
    // SetSize's window size stays the base of the ratio. With a virtual width of 800 for a window
    // of 1600, a new width of 2000 gives 2000 * 800 / 1600 = 1000. The 64-bit product cannot
    // overflow before the division.
    if (IsScaling()) {
        w = i32(i64(width) * virtualSize.x / windowSize.x);
        h = i32(i64(height) * virtualSize.y / windowSize.y);
    }
    clientRect.right = clientRect.left + w;
    clientRect.bottom = clientRect.top + h;
    const DeliveryScope delivery;
    for (Component* child : std::vector<Component*>(children)) {
        SendWindowSize(child, width, height);
    }
}

tPoint ComponentDisplayerBase::WindowToVirtual(const tPoint& p) const
{
    if (!IsScaling()) {
        return p;
    }
    // Division truncates toward zero: with 800 virtual for 1600 window units, x = 401 becomes 200.
    // The clamp keeps far-off positions from wrapping when cut back to 32 bits.
    return tPoint(ClampI32(i64(p.x) * virtualSize.x / windowSize.x), ClampI32(i64(p.y) * virtualSize.y / windowSize.y));
}

tPoint ComponentDisplayerBase::VirtualToWindow(const tPoint& p) const
{
    if (!IsScaling()) {
        return p;
    }
    return tPoint(ClampI32(i64(p.x) * windowSize.x / virtualSize.x), ClampI32(i64(p.y) * windowSize.y / virtualSize.y));
}

void ComponentDisplayerBase::WindowToVirtual(i32& x, i32& y, i32& w, i32& h) const
{
    // Both corners are converted and the size is taken between them, so neighbouring rectangles
    // still meet after rounding. At 800 virtual for 1600 window units, x = 1 and w = 1 run from 0
    // to 1, a width of 1; converting the width alone would give 0.
    const tPoint a = WindowToVirtual(tPoint(x, y));
    const tPoint b = WindowToVirtual(tPoint(ClampI32(i64(x) + w), ClampI32(i64(y) + h)));
    x = a.x;
    y = a.y;
    w = tRect::Span(a.x, b.x);
    h = tRect::Span(a.y, b.y);
}

void ComponentDisplayerBase::VirtualToWindow(i32& x, i32& y, i32& w, i32& h) const
{
    // Works by corners like the opposite conversion, and the far corner is summed in 64 bits so
    // that x + w cannot overflow.
    const tPoint a = VirtualToWindow(tPoint(x, y));
    const tPoint b = VirtualToWindow(tPoint(ClampI32(i64(x) + w), ClampI32(i64(y) + h)));
    x = a.x;
    y = a.y;
    w = tRect::Span(a.x, b.x);
    h = tRect::Span(a.y, b.y);
}

tRect ComponentDisplayerBase::VirtualToWindow(const tRect& r) const
{
    const tPoint a = VirtualToWindow(tPoint(r.left, r.top));
    const tPoint b = VirtualToWindow(tPoint(r.right, r.bottom));
    return tRect(a.x, a.y, b.x, b.y);
}

// ---- skin ----

void ComponentDisplayerBase::SetFrameSection(u32 i, const XTextureSection& section, u32 colour)
{
    // An index past the end is ignored; frameSections got its fixed size in the constructor and
    // does not grow here.
    if (i < kFrameSectionCount) {
        frameSections[i] = tSectionEntry{section, colour};
    }
}

void ComponentDisplayerBase::SetCustomSection(u32 id, const XTextureSection& section, u32 colour)
{
    customSections[id] = tSectionEntry{section, colour};
}

// ---- input ----

bool ComponentDisplayerBase::ProcessEvent(const Morvane::tInputEvent& in)
{
    // Translates the device event and hands it to the ComponentEvent overload. The result is true
    // even for types that are not translated, and those reach no component.
    ComponentEvent e;
    switch (in.type) {
    case Morvane::kInputMouseMoved: {
        e.type = kMouseMove;
        e.buttons = in.value;
        const tPoint p = WindowToVirtual(tPoint(in.x, in.y));
        e.x = p.x;
        e.y = p.y;
        break;
    }
    case Morvane::kInputCharacter:
        e.type = kCharacter;
        // Just the low 16 bits are kept, the size of the key field.
        e.key = u16(in.value & 0xFFFF);
        break;
    case Morvane::kInputWheelUp:
    case Morvane::kInputWheelDown: {
        e.type = kMouseWheel;
        // Wheel up is -1 and wheel down is 1, so a handler can add the value to a scroll position
        // that grows downwards.
        e.param = in.type == Morvane::kInputWheelUp ? -1 : 1;
        const tPoint p = WindowToVirtual(tPoint(in.x, in.y));
        e.x = p.x;
        e.y = p.y;
        break;
    }
    case Morvane::kInputKeyPressed:
    case Morvane::kInputKeyReleased:
        e.type = in.type == Morvane::kInputKeyPressed ? kKeyDown : kKeyUp;
        e.key = u16(in.ScanCode());
        e.param = EventParam(in.value);
        break;
    default: return true;
    }
    const DeliveryScope delivery;
    ProcessEvent(e);
    return true;
}

// Finds the nearest focusable component in the direction of an arrow key, comparing the centres of
// root rectangles. It gives current when nothing fits and null when the container is empty or an
// argument is missing, so callers must test for both. A tab stop is itself the candidate and is
// not searched inside; other enabled children are searched recursively, and disabled ones are
// skipped with their subtree.
Component* ComponentDisplayerBase::FindArrowTarget(ComponentContainer* container, Component* current, u32 key)
{
    if (!container || container->Children().empty() || !current) {
        return nullptr;
    }
    f32 wanted = 0.0f;
    // The keys are DirectInput scan codes for up, left and down; any other key, including right
    // (205), takes angle 0. Angles run anticlockwise from the right.
    switch (key) {
    case 200: wanted = 90.0f; break;
    case 203: wanted = 180.0f; break;
    case 208: wanted = 270.0f; break;
    default: wanted = 0.0f; break;
    }
    const tRect c = current->GetRootRect();
    // Compared with squared distances, so a target must lie closer than about 316 units, the
    // square root of 100000.
    f32 bestDistance = 100000.0f;
    Component* best = nullptr;
    for (Component* child : std::vector<Component*>(container->Children())) {
        if (!child->IsVisible()) {
            continue;
        }
        Component* candidate = nullptr;
        const bool enabled = child->IsEnabled();
        if (!(child->GetFlags() & kTabStop) && enabled) {
            Component* inner = FindArrowTarget(child, current, key);
            // Getting current back means the subtree had no match; taking it as a candidate would
            // measure the focus against itself.
            if (!inner || inner == current) {
                continue;
            }
            candidate = inner;
        } else if ((child->GetFlags() & kTabStop) && enabled) {
            candidate = child;
        } else {
            continue;
        }
        if (candidate == current) {
            continue;
        }
        const tRect r = candidate->GetRootRect();
        const i32 dx = (r.left + r.Width() / 2) - (c.left + c.Width() / 2);
        // Screen y grows downwards, so the difference is taken the other way round to make a
        // target above give a positive angle.
        const i32 dy = (c.top + c.Height() / 2) - (r.top + r.Height() / 2);
        f32 angle = std::atan2(f32(dy), f32(dx)) * 180.0f / 3.1415925f;
        while (angle < 0.0f) {
            angle += 360.0f;
        }
        const f32 diff = std::fabs(angle - wanted);
        const f32 distance = f32(dx) * f32(dx) + f32(dy) * f32(dy);
        // The second test covers the wrap at 360. For the right key, a target at 350 degrees
        // differs by 350 from 0 but is just 10 degrees off. A centre 100 to the right and 30 above
        // lies at about 17 degrees, so it fits right but not up.
        if ((diff <= 45.0f || diff >= 315.0f) && distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best ? best : current;
}

bool ComponentDisplayerBase::ProcessEvent(const ComponentEvent& event)
{
    // Returns before lastButtons is updated, so a button change made while input is disabled shows
    // up as a press or release with the first mouse move afterwards.
    if (inputDisabled) {
        return true;
    }
    const DeliveryScope delivery;
    Component* f = focus;
    // A focus hidden in the tree or under a disabled parent gets no first call on keys; the event
    // goes on to the normal container delivery below.
    if (f && !f->IsHiddenInTree() && (!f->GetParentComponent() || f->GetParentComponent()->IsEnabled())) {
        const u32 t = event.type;
        if (t == kKeyDown || t == kKeyUp || t == kCharacter) {
            // Keys for a focus that is itself invisible or disabled are swallowed here, so they do
            // not reach another component.
            if (!f->IsVisible() || !f->IsEnabled()) {
                return true;
            }
            if (t == kKeyDown && event.key == 15) {
                const bool backward = input && input->ModifierDown();
                // The whole top-level tree holding the focus is searched, so that Tab
                // leaves a panel and wraps at the end of the screen.
                ComponentContainer* scope = f->GetParent();
                while (scope && scope->GetParent() && scope->GetParent() != this) {
                    scope = scope->GetParent();
                }
                // Searches the focus's own top-level tree first; the whole displayer is tried when
                // that gives nothing.
                Component* next = scope ? scope->FindNextFocusable(f, backward) : nullptr;
                if (!next) {
                    next = FindNextFocusable(f, backward);
                }
                // With no other component to go to, Tab is not consumed here and reaches the focus
                // as an ordinary key.
                if (next && next != f) {
                    SetFocus(next);
                    return true;
                }
            }
            if (f->ProcessEvent(event)) {
                return true;
            }
        }
        if (t == kCharacter && (event.key == 200 || event.key == 203 || event.key == 205 || event.key == 208)) {
            // The focus may have changed while f handled the event; moving it again would override
            // that choice.
            if (focus == f) {
                Component* next = FindArrowTarget(this, f, event.key);
                if (next && next != f) {
                    SetFocus(next);
                    return true;
                }
            }
        }
    }
    if (event.type == kMouseMove) {
        const u32 old = lastButtons;
        const u32 now = event.buttons;
        // Stored before the button events go out, so a handler that causes another mouse move with
        // the same buttons does not trigger them a second time.
        lastButtons = now;
        auto send = [&](u32 type) {
            ComponentEvent b = event;
            b.type = type;
            // Calls the base version directly, which skips this method's focus and button handling
            // for the derived event.
            ComponentContainer::ProcessEvent(b);
        };
        // Button events are made from the bits that changed since the last move, bit 1 for left
        // and bit 2 for right, and go out before the move itself. Going from 1 to 3 sends just a
        // right press, because the left bit is set in both.
        if ((old & 1) && !(now & 1)) send(kLeftUp);
        if (!(old & 1) && (now & 1)) send(kLeftDown);
        if ((old & 2) && !(now & 2)) send(kRightUp);
        if (!(old & 2) && (now & 2)) send(kRightDown);
    }
    return ComponentContainer::ProcessEvent(event);
}

// ---- update ----

namespace {

// The walk's next index behind c, which stood at index i: where the list has not changed
// before it, the one after i; else c is looked up again. False when c is gone.
bool NextAfter(const std::vector<Component*>& list, const Component* c, size_t& i)
{
    if (i < list.size() && list[i] == c) {
        ++i;
        return true;
    }
    // Example: in a, b, c, d the walk stands on c at index 2 and a is removed. c is now at 1, so
    // the next index is 2, which is d; simply adding one would give 3 and skip d.
    auto it = std::find(list.begin(), list.end(), c);
    detail::treeListSteps += u64(it - list.begin()) + 1;
    if (it == list.end()) {
        return false;
    }
    i = size_t(it - list.begin()) + 1;
    return true;
}

} // namespace

void ComponentDisplayerBase::UpdateChildren(ComponentContainer* node, f32 seconds)
{
    // A reference to the live list, not a copy, so the loop sees changes made by the updates it
    // runs.
    const std::vector<Component*>& list = node->Children();
    for (size_t i = 0; i < list.size();) {
        Component* child = list[i];
        // Refuses a component that already had its turn in this walk, which is what makes the
        // restart below possible. If b in a, b, c moves itself to the front, the walk starts over,
        // passes b and a, and updates c.
        if (!child->TakeUpdateTurn(walkNumber)) {
            ++i;
            continue;
        }
        UpdateComponent(child, seconds);
        // An update that changed the list (a child gone, brought to the front, or one before it
        // taken out) sends the walk back to the start, past those it updated already.
        if (i < list.size() && list[i] == child) {
            ++i;
        } else {
            i = 0;
        }
    }
}

void ComponentDisplayerBase::UpdateComponent(Component* component, f32 seconds)
{
    component->Update(seconds);
    // Its update took it out of the tree for good (kept until the walk ends): nothing more.
    if (!component->GetParent()) {
        return;
    }
    // Children are updated before the component's own queued and posted events run, so those
    // handlers see a subtree that is up to date.
    UpdateChildren(component, seconds);
    component->EventListener<ComponentEvent>::ProcessQueuedEvents();
    component->ProcessPostedEvents();
}

void ComponentDisplayerBase::Update(f32 seconds)
{
    // Kept for the drawing walks, which pass it to Update again for the components they visit.
    elapsed = seconds;
    {
        // The block ends the scope before DeleteRemovedComponents runs. Components removed by an
        // update are still on the call stack or in use by the walk until then.
        const DeliveryScope delivery;
        // Never 0, the number of a component no walk updated yet.
        walkNumber = walkNumber == std::numeric_limits<u32>::max() ? 1 : walkNumber + 1;
        UpdateChildren(this, seconds);
        ProcessPostedEvents();
    }
    DeleteRemovedComponents(true);
}

// ---- tree helpers ----

Component* ComponentDisplayerBase::CloseComponentByID(u32 id)
{
    // The component is already closed when its pointer is returned and may be freed by a later
    // DeleteRemovedComponents, so it should not be kept. Null means the id was not found.
    Component* c = FindComponentByID(id);
    if (c) {
        CloseComponent(c);
    }
    return c;
}

void ComponentDisplayerBase::CloseComponent(Component* component)
{
    if (!component) {
        return;
    }
    component->SetEnabled(false);
    component->SetVisible(false);
    // A parent that is a component does the removal itself; next comes a plain container, and a
    // component without a parent is passed to this displayer's Remove.
    if (Component* parentComponent = component->GetParentComponent()) {
        parentComponent->Remove(component);
    } else if (ComponentContainer* p = component->GetParent()) {
        p->Remove(component);
    } else {
        Remove(component);
    }
}

void ComponentDisplayerBase::EndDisplay() { DeleteRemovedComponents(true); }

// ---- class registry and XML trees ----

Component* ComponentDisplayerBase::ComponentFromXML(const Kelb::Strings::XMLElement* element)
{
    if (!element) {
        return nullptr;
    }
    // Class must be present and non-empty even when CustomClass is given; CustomClass then
    // replaces it as the name to create.
    Kelb::String name = element->Attribute("Class");
    if (name.Length() == 0) {
        return nullptr;
    }
    if (element->HasAttribute("CustomClass")) {
        name = element->Attribute("CustomClass");
    }
    ICloneAble* made = Create(name);
    Component* component = dynamic_cast<Component*>(made);
    if (!component) {
        // The object created may be null or of a class that is not a Component. Deleting null does
        // nothing, and the element's children are not built in either case.
        delete made;
        DebugLog("ComponentFromXML: Unregistered class %s", name.CStr());
        return nullptr;
    }
    component->ParseXML(element, Kelb::Service::Environment::Instance());
    // Observers run after the attributes are parsed and before the XML children are added. The
    // copy lets a callback add or remove observers without upsetting the loop.
    for (const auto& [object, callback] : std::vector<std::pair<void*, CreationObserver>>(creationObservers)) {
        callback(object, element, component);
    }
    for (const Kelb::Strings::XMLElement* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (Component* c = ComponentFromXML(child)) {
            // Add can report failure although the child is already in the component, so the parent
            // is checked too; deleting it then would leave a dangling pointer in the tree.
            if (!component->Add(c) && c->GetParent() != component) {
                delete c;
            }
        }
    }
    return component;
}

Kelb::Strings::XMLElement* ComponentDisplayerBase::ComponentToXML(Component* component)
{
    if (!component) {
        return nullptr;
    }
    // The caller takes over the new element. Its tag name is not looked at when reading;
    // ComponentFromXML goes by the Class attribute.
    auto* element = new Kelb::Strings::XMLElement("Component", "");
    component->WriteXML(element);
    element->SetAttributeValue("Class", component->className);
    for (Component* child : component->Children()) {
        // A child with this flag is left out together with everything below it.
        if (!(child->GetFlags() & kNotSaved)) {
            element->AddChild(ComponentToXML(child));
        }
    }
    return element;
}

void ComponentDisplayerBase::AddCreationObserver(void* object, CreationObserver callback)
{
    // Adding the same pair twice makes it run twice for a component; RemoveCreationObserver takes
    // out all equal pairs at once.
    creationObservers.emplace_back(object, callback);
}

void ComponentDisplayerBase::RemoveCreationObserver(void* object, CreationObserver callback)
{
    std::erase(creationObservers, std::pair<void*, CreationObserver>(object, callback));
}

// ---- clip stack and drawing walk ----

void ComponentDisplayerBase::PushClipRect(i32 x, i32 y, i32 width, i32 height, i32 offsetX, i32 offsetY)
{
    // Just records the values: they become the active clip and offset when PopClipRect takes them
    // off the stack again.
    clipStack.push_back(RectAt(x, y, width, height));
    offsetStack.emplace_back(offsetX, offsetY);
}

void ComponentDisplayerBase::PopClipRect()
{
    // On an empty stack the active clip or offset stays as it is, so an extra pop has no effect.
    if (!clipStack.empty()) {
        const tRect r = clipStack.back();
        SetClipRect(r.left, r.top, r.Width(), r.Height());
        clipStack.pop_back();
    }
    if (!offsetStack.empty()) {
        const tPoint o = offsetStack.back();
        SetOffset(o.x, o.y);
        offsetStack.pop_back();
    }
}

// Looks at the top entry without taking it off. With an empty stack the outputs are left
// untouched, which is why callers set them to 0 first; null outputs are skipped.
void ComponentDisplayerBase::GetClipAndOffset(i32* x, i32* y, i32* width, i32* height, i32* offsetX, i32* offsetY)
{
    if (!clipStack.empty()) {
        const tRect& r = clipStack.back();
        if (x) *x = r.left;
        if (y) *y = r.top;
        if (width) *width = r.Width();
        if (height) *height = r.Height();
    }
    if (!offsetStack.empty()) {
        if (offsetX) *offsetX = offsetStack.back().x;
        if (offsetY) *offsetY = offsetStack.back().y;
    }
}

void ComponentDisplayerBase::DisplayTopLevel(Component* c, i32 ox, i32 oy)
{
    // Summed in 64 bits: positions and sizes near the ends of the range stay inside it.
    const i32 left = ClampI32(i64(c->GetX()) + ox), top = ClampI32(i64(c->GetY()) + oy);
    SetClipRect(left, top, c->GetWidth(), c->GetHeight());
    SetOffset(left, top);
    if (clipEmpty) {
        return;
    }
    // Set just around the component's own drawing call, so it is null again between components.
    currentComponent = c;
    c->DisplayNonClient(this);
    currentComponent = nullptr;
    tPoint origin;
    c->GetClientOrigin(&origin);
    const i32 w = c->ClientWidth(), h = c->ClientHeight();
    const i32 cx = ClampI32(i64(c->GetX()) + origin.x + ox), cy = ClampI32(i64(c->GetY()) + origin.y + oy);
    // The far edges must lie past 0, or the client area is wholly off the left or top of the
    // screen. With cx = -50, a width of 40 ends at -10 and is skipped, while 60 ends at 10 and is
    // drawn.
    if (w > 0 && h > 0 && i64(cx) + w > 0 && i64(cy) + h > 0) {
        SetClipRect(cx, cy, w, h);
        SetOffset(cx, cy);
        if (!clipEmpty) {
            DisplayComponentContent(c);
        }
    }
}

void ComponentDisplayerBase::DisplayComponent(Component* c)
{
    if (!c) {
        return;
    }
    SaveClipAndOffset();
    i32 x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
    GetClipAndOffset(&x, &y, &w, &h, &ox, &oy);
    {
        // Updates and owner drawing may change the tree while it is walked.
        const DeliveryScope delivery;
        c->Update(elapsed);
        if (!c->IsVisible()) {
            // The saved entry must come off on this early way out as well, or later pops would
            // restore the wrong level.
            PopClipRect();
            return;
        }
        DisplayTopLevel(c, ox, oy);
    }
    PopClipRect();
    SetOffset(ox, oy);
    EndDisplay();
}

void ComponentDisplayerBase::DisplayAll()
{
    if (children.empty()) {
        return;
    }
    SaveClipAndOffset();
    i32 x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
    GetClipAndOffset(&x, &y, &w, &h, &ox, &oy);
    {
        const DeliveryScope delivery;
        for (size_t i = 0; i < children.size();) {
            Component* c = children[i];
            c->Update(elapsed);
            if (c->IsVisible()) {
                DisplayTopLevel(c, ox, oy);
            }
            // Drawing follows list order, so later components cover earlier ones. If c has left
            // the list, its place is lost and this pass ends.
            if (!NextAfter(children, c, i)) {
                break;
            }
        }
    }
    PopClipRect();
    SetOffset(ox, oy);
    EndDisplay();
}

void ComponentDisplayerBase::DisplayComponentContent(Component* c)
{
    // Nothing of a component whose clip is empty is drawn, nor of its children.
    if (!c || !c->IsVisible() || clipEmpty) {
        return;
    }
    currentComponent = c;
    c->Display(this);
    currentComponent = nullptr;
    DisplayChildren(c);
}

void ComponentDisplayerBase::DisplayChildren(ComponentContainer* q)
{
    if (!q || q->Children().empty()) {
        return;
    }
    SaveClipAndOffset();
    i32 x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
    // Reads the clip and offset the caller set for the client area. They are held in locals
    // because drawing a child overwrites the active ones, and its siblings need the same base.
    GetClipAndOffset(&x, &y, &w, &h, &ox, &oy);
    if (w != 0 && h != 0) {
        const tPoint offset(ox, oy);
        const tRect clip = RectAt(x, y, w, h);
        for (size_t i = 0; i < q->Children().size();) {
            Component* child = q->Children()[i];
            child->Update(elapsed);
            if (child->IsVisible()) {
                DisplayComponentIn(child, &offset, &clip);
            }
            if (!NextAfter(q->Children(), child, i)) {
                break;
            }
        }
    }
    PopClipRect();
    SetOffset(ox, oy);
}

void ComponentDisplayerBase::DisplayComponentIn(Component* c, const tPoint* offset, const tRect* clip)
{
    if (!c) {
        return;
    }
    const tPoint o = offset ? *offset : tPoint();
    // Without a clip or a parent component a square of 500000 units stands in, large enough not to
    // cut ordinary layouts.
    const tRect cl = clip ? *clip : tRect(0, 0, 500000, 500000);
    tRect parentArea(0, 0, 500000, 500000);
    if (Component* p = c->GetParentComponent()) {
        parentArea = tRect(0, 0, p->ClientWidth(), p->ClientHeight());
    }
    // Summed in 64 bits and cut to the 32-bit range: the clip keeps what is drawn on screen.
    parentArea = RectAt(o.x, o.y, parentArea.right, parentArea.bottom);
    const tRect rect = RectAt(i64(c->GetX()) + o.x, i64(c->GetY()) + o.y, c->GetWidth(), c->GetHeight());
    if (!Overlaps(rect, cl) || !Overlaps(rect, parentArea)) {
        return;
    }
    // Cuts to both the clip and the parent's client area. With offset x 100, a parent client width
    // of 200 and a child at x 150 that is 100 wide, the child covers 250..350, the parent
    // 100..300, and the clip becomes 250..300.
    tRect r = Intersect(Intersect(rect, cl), parentArea);
    SetClipRect(r.left, r.top, r.Width(), r.Height());
    // The offset is the uncut corner, not that of the clip, so a partly hidden component still
    // draws its content in the right place.
    SetOffset(rect.left, rect.top);
    if (!clipEmpty) {
        currentComponent = c;
        c->DisplayNonClient(this);
        currentComponent = nullptr;
    }
    tPoint origin;
    c->GetClientOrigin(&origin);
    const tRect client =
        RectAt(i64(rect.left) + origin.x, i64(rect.top) + origin.y, c->ClientWidth(), c->ClientHeight());
    // The frame may be visible while the client area is not; then neither the content nor the
    // children are drawn.
    if (!Overlaps(client, cl) || !Overlaps(client, parentArea)) {
        return;
    }
    r = Intersect(Intersect(client, cl), parentArea);
    SetClipRect(r.left, r.top, r.Width(), r.Height());
    SetOffset(client.left, client.top);
    DisplayComponentContent(c);
}

// ---- text layout ----

namespace {

i32 Width(Interface::IFont* font, const std::string& s) { return font->StringLength(Kelb::String(s)); }

void LayoutLines(Interface::IFont* font, const Kelb::String& text, tRect* block, std::vector<Kelb::String>* lines,
                 bool measure, bool wrap)
{
    if (!lines) {
        return;
    }
    lines->clear();
    if (!font) {
        return;
    }
    // Block is both input and output: its width is the wrap limit here, and measuring overwrites
    // it at the end. A null block counts as width 0.
    const i32 wanted = block ? block->Width() : 0;
    std::string rest(text.CStr(), text.Length());
    std::vector<std::string> out;
    size_t p = 0;
    while (true) {
        // The text left over becomes the last line, so an empty text gives one empty line.
        if (p >= rest.size()) {
            out.push_back(rest);
            break;
        }
        // Read as unsigned, so bytes from 0x80 up are not mistaken for control characters.
        const unsigned char c = static_cast<unsigned char>(rest[p]);
        bool changed = true;
        // A backslash followed by the letter n, as typed in a text resource, breaks the line like
        // a real line feed.
        if (c == '\\' && p + 1 < rest.size() && rest[p + 1] == 'n') {
            out.push_back(rest.substr(0, p));
            rest.erase(0, p + 2);
            p = 0;
        } else if (c == 10) {
            out.push_back(rest.substr(0, p));
            rest.erase(0, p + 1);
            p = 0;
        } else if (c < 0x20) {
            // Other control characters are dropped and p stays, since the next character has moved
            // into place. A carriage return before a line feed vanishes this way.
            rest.erase(p, 1);
        } else if (wrap && Width(font, rest.substr(0, p)) >= wanted) {
            size_t k = 0;
            // Looks back for a space to break at, leaving out index 0, which would give an empty
            // line. At 10 units a character and a limit of 60, "one two three" is stopped after
            // "one tw", goes back to the space at 3, and yields "one", "two" and "three".
            for (size_t q = p; q-- > 1;) {
                if (rest[q] == ' ') {
                    k = q;
                    break;
                }
            }
            if (k > 0) {
                out.push_back(rest.substr(0, k));
                // The space at the break is removed too, so the next line does not start with it.
                rest.erase(0, k + 1);
            } else if (p == 0) {
                // Reached when the limit is 0 or less. Taking one character anyway keeps the loop
                // moving forward.
                out.push_back(rest.substr(0, 1));
                rest.erase(0, 1);
            } else {
                out.push_back(rest.substr(0, p));
                rest.erase(0, p);
            }
            p = 0;
        } else {
            ++p;
            changed = false;
        }
        // Stops when a break used up the text, so a trailing line feed adds no empty line after
        // it.
        if (changed && rest.empty()) {
            break;
        }
    }
    i32 widest = 0;
    for (const std::string& line : out) {
        lines->push_back(Kelb::String(line));
        if (measure) {
            widest = std::max(widest, Width(font, line));
        }
    }
    // The measured block starts at 0, 0 and loses its former position. Its height is the number of
    // lines times the height the font gives for an empty string.
    if (measure && block) {
        *block = tRect(0, 0, widest, ClampI32(i64(out.size()) * font->StringHeight(Kelb::String(""))));
    }
}

} // namespace

void ComponentDisplayerBase::SplitLines(Interface::IFont* font, const Kelb::String& text, tRect* block,
                                        std::vector<Kelb::String>* lines, bool measure)
{
    // Breaks at line ends alone, so the block's width on entry has no effect.
    LayoutLines(font, text, block, lines, measure, false);
}

void ComponentDisplayerBase::WrapLines(Interface::IFont* font, const Kelb::String& text, tRect* block,
                                       std::vector<Kelb::String>* lines, bool measure)
{
    // With measure set, the block comes back with the widest line as its width, so restore the
    // limit before wrapping another text with it.
    LayoutLines(font, text, block, lines, measure, true);
}

tPoint ComponentDisplayerBase::TextOrigin(Interface::IFont* font, const Kelb::String& text, u32 alignment,
                                          const tRect& rect)
{
    tPoint p(rect.left, rect.top);
    if (!font) {
        return p;
    }
    const i64 lineHeight = font->StringHeight(Kelb::String(""));
    // Both bits mean centred, 8 alone means bottom, and anything else stays at the top. For a
    // rectangle from 0 to 100 and a line height of 20 that gives 40, 80 and 0. One line is
    // assumed.
    if ((alignment & 0xC) == 0xC) {
        p.y = ClampI32(rect.top + (i64(rect.bottom) - rect.top - lineHeight) / 2);
    } else if (alignment & 0x8) {
        p.y = ClampI32(rect.bottom - lineHeight);
    }
    const i64 w = font->StringLength(text);
    // The horizontal bits work the same way: 3 is centred, 2 is right, otherwise left. Centred
    // text wider than the rectangle sticks out on both sides: 140 in 100 starts 20 before the left
    // edge.
    if ((alignment & 0x3) == 0x3) {
        p.x = ClampI32(rect.left + (i64(rect.right) - rect.left - w) / 2);
    } else if (alignment & 0x2) {
        p.x = ClampI32(rect.right - w);
    }
    return p;
}

} // namespace GUI
