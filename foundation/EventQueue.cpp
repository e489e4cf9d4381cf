/*
 * Gives event names numeric ids and delivers events to every listener, at once through SendEvent
 * or later through QueueEvent and ProcessQueue. Listener changes requested during a delivery are
 * only noted, and are applied when the outermost delivery ends, so the loops over the list stay
 * valid. A separate set of live listener objects lets a delivery pass over addresses whose object
 * is gone. That set has a lock; the queue's own lists and names have none, so calls on one queue
 * must not overlap between threads.
 */
#include "foundation/EventQueue.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_set>

#include "foundation/DebugLog.h"

namespace {

// Every listener object alive now; the set exists while there are listeners, so a library
// that is unloaded leaves nothing behind. The lock is constant-initialised and never destroyed.
std::mutex g_liveLock;
std::unordered_set<const IGlobalEventListener*>* g_live = nullptr;

void Enlist(const IGlobalEventListener* listener)
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (!g_live) g_live = new std::unordered_set<const IGlobalEventListener*>;
    g_live->insert(listener);
}

void SetParams(tGlobalEvent& event, EventParam param1, EventParam param2, EventParam param3, EventParam param4)
{
    event.param1 = param1;
    event.param2 = param2;
    event.param3 = param3;
    event.param4 = param4;
}

} // namespace

IGlobalEventListener::IGlobalEventListener()
{
    Enlist(this);
}

// The copy is an object with its own address and must be enlisted too; its removed flag starts at
// 0 instead of being copied.
IGlobalEventListener::IGlobalEventListener(const IGlobalEventListener&)
{
    Enlist(this);
}

// Only the live set forgets the object here. Its address may remain in a queue's listener list,
// where Receives then rejects it.
IGlobalEventListener::~IGlobalEventListener()
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (!g_live) return;
    g_live->erase(this);
    if (g_live->empty()) {
        delete g_live;
        g_live = nullptr;
    }
}

bool IGlobalEventListener::IsLive(const IGlobalEventListener* listener)
{
    if (!listener) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_liveLock);
    return g_live && g_live->count(listener) != 0;
}

// One delivery over the listeners; changes to the list made meanwhile are applied when
// the outermost delivery ends.
struct EventQueue::Walk {
    // A SendEvent made from inside OnEvent raises depth from 1 to 2; when it ends, depth is 1
    // again and the list still may not change.
    explicit Walk(EventQueue& queue) : queue(queue) { ++queue.depth; }
    ~Walk() { queue.EndWalk(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    EventQueue& queue;
};

EventQueue* EventQueue::Instance()
{
    static EventQueue queue;
    return &queue;
}

EventQueue::EventQueue()
{
    // lastId starts at 0, so these two events get the ids 1 and 2.
    addListenerId = RegisterEvent("Queue.AddListener");
    removeListenerId = RegisterEvent("Queue.RemoveListener");
    // The queue listens to itself, so that listeners can also be added and removed by sending an
    // event.
    AddListener(this);
}

EventQueue::~EventQueue()
{
    // The queue's own two names go first, so whatever is left was registered by others and not
    // unregistered.
    UnregisterEvent(addListenerId);
    UnregisterEvent(removeListenerId);
    if (!names.empty()) {
        DebugLog("EventQueue %d Events not unregistered!", static_cast<int>(names.size()));
        for (const auto& entry : names) {
            DebugLog("Event %s", entry.first.CStr());
        }
    }
}

u32 EventQueue::RegisterEvent(const char* name)
{
    if (!name) {
        DebugLog("EventQueue::RegisterEvent Event without a name refused");
        return 0;
    }
    // emplace changes nothing when the name exists, and the old id is returned. Ids begin at 1,
    // which leaves 0 for a refused name. Registrations are not counted: one UnregisterEvent drops
    // the name for everybody, and registering it again gives a new number.
    auto [it, inserted] = names.emplace(Kelb::String(name), lastId + 1);
    if (inserted) {
        ++lastId;
    }
    return it->second;
}

void EventQueue::UnregisterEvent(u32 id)
{
    // The map is keyed by name, so an id has to be searched for; an unknown id is ignored.
    auto it = std::find_if(names.begin(), names.end(), [id](const auto& entry) { return entry.second == id; });
    if (it != names.end()) {
        names.erase(it);
    }
}

i32 EventQueue::EventId(const char* name)
{
    u32 id = 0;
    return FindId(name, id) ? static_cast<i32>(id) : -1;
}

bool EventQueue::IsListed(IGlobalEventListener* listener) const
{
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

void EventQueue::AddListener(IGlobalEventListener* listener)
{
    if (!listener) {
        return;
    }
    try {
        if (depth > 0) {
            // The last request during a delivery wins: an add cancels a pending removal.
            listenersChanged = 1;
            // A listener still in the list only needs its removal withdrawn and can receive events
            // again at once. A new one waits in pendingAdditions and misses the event now being
            // delivered.
            pendingRemovals.erase(listener);
            if (!IsListed(listener) &&
                std::find(pendingAdditions.begin(), pendingAdditions.end(), listener) == pendingAdditions.end()) {
                pendingAdditions.push_back(listener);
            }
        } else if (!IsListed(listener)) {
            listeners.push_back(listener);
        }
        listener->removed = 0;
    } catch (const std::bad_alloc&) {
        DebugLog("EventQueue::AddListener out of memory, listener not added");
    }
}

void EventQueue::RemoveListener(IGlobalEventListener* listener)
{
    if (!listener) {
        return;
    }
    // With no delivery running the list may change directly. Only the address is compared; the
    // object is not touched.
    if (depth == 0) {
        auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it != listeners.end()) {
            listeners.erase(it);
        }
        return;
    }
    // An addition and a removal within the same delivery cancel out, so the listener never enters
    // the list.
    pendingAdditions.remove(listener);
    if (!IsListed(listener)) {
        return;
    }
    try {
        // The insertion comes first because it may throw; the listener then keeps its place and
        // its flag. Setting the flag writes to the object, so a listed listener must still be
        // alive when it is removed during a delivery.
        pendingRemovals.insert(listener);
        listenersChanged = 1;
        listener->removed = 1;
    } catch (const std::bad_alloc&) {
        DebugLog("EventQueue::RemoveListener out of memory, listener not removed");
    }
}

// Leaves id unchanged when the name is null or not registered.
bool EventQueue::FindId(const char* name, u32& id) const
{
    if (!name) {
        return false;
    }
    auto it = names.find(Kelb::String(name));
    if (it == names.end()) {
        return false;
    }
    id = it->second;
    return true;
}

bool EventQueue::MakeEvent(const char* name, tGlobalEvent& event) const
{
    return FindId(name, event.id);
}

bool EventQueue::MakeEvent(const char* name, const tGlobalEvent& from, tGlobalEvent& event) const
{
    u32 id = 0;
    if (!FindId(name, id)) {
        return false;
    }
    // The id is set after the copy, so the name decides the id and any id already in from is
    // overwritten.
    event = from;
    event.id = id;
    return true;
}

void EventQueue::RaiseEvent(const char* name, EventParam param1, EventParam param2, EventParam param3,
                            EventParam param4)
{
    tGlobalEvent event;
    if (MakeEvent(name, event)) {
        SetParams(event, param1, param2, param3, param4);
        QueueEvent(event);
    }
}

void EventQueue::RaiseEvent(const char* name, const char* text, EventParam param1, EventParam param2,
                            EventParam param3, EventParam param4)
{
    tGlobalEvent event;
    if (!MakeEvent(name, event)) {
        DebugLog("Event %s not found (%d Events registered)", name ? name : "(null)", static_cast<int>(names.size()));
        return;
    }
    SetParams(event, param1, param2, param3, param4);
    event.text = text;
    QueueEvent(event);
}

void EventQueue::RaiseEvent(const char* name, const tGlobalEvent& event)
{
    tGlobalEvent copy;
    if (MakeEvent(name, event, copy)) {
        QueueEvent(copy);
    }
}

void EventQueue::QueueEvent(const tGlobalEvent& event)
{
    // During a pass new events go to a second list. Appended to queue, they would reach the
    // current and later listeners but not the earlier ones, and a listener that raises an event
    // for each one it gets would keep the loop going forever.
    try {
        (processing ? queuedDuringPass : queue).push_back(event);
    } catch (const std::bad_alloc&) {
        DebugLog("EventQueue::QueueEvent out of memory, event %u dropped", event.id);
    }
}

void EventQueue::SendEvent(const char* name, const tGlobalEvent& event)
{
    tGlobalEvent copy;
    if (MakeEvent(name, event, copy)) {
        SendEvent(copy);
    }
}

void EventQueue::SendEvent(const char* name, const char* text, EventParam param1, EventParam param2,
                           EventParam param3, EventParam param4)
{
    tGlobalEvent event;
    if (MakeEvent(name, event)) {
        SetParams(event, param1, param2, param3, param4);
        event.text = text;
        SendEvent(event);
    }
}

bool EventQueue::Receives(IGlobalEventListener* listener) const
{
    // Both tests use the address alone, so they work for a listener that has already been deleted.
    return pendingRemovals.count(listener) == 0 && IGlobalEventListener::IsLive(listener);
}

// Delivers before it returns, and therefore ahead of events still waiting in the queue. May be
// called from inside OnEvent.
void EventQueue::SendEvent(const tGlobalEvent& event)
{
    // The list stays unchanged while the walk runs, so a listener may remove itself or others.
    Walk walk(*this);
    for (IGlobalEventListener* listener : listeners) {
        if (Receives(listener)) {
            listener->OnEvent(event);
        }
    }
}

void EventQueue::ProcessQueue()
{
    if (processing) {
        DebugLog("EventQueue::ProcessQueue called during a pass, ignored");
        return;
    }
    {
        Walk walk(*this);
        processing = 1;
        // Each listener gets the whole queue before the next one gets anything: with listeners A
        // and B and events 1 and 2 the order is A1, A2, B1, B2.
        for (IGlobalEventListener* listener : listeners) {
            if (!Receives(listener)) {
                continue;
            }
            for (const tGlobalEvent& event : queue) {
                listener->OnEvent(event);
                // OnEvent may have removed or even deleted this listener, so it is checked again
                // before the next event.
                if (!Receives(listener)) {
                    break;
                }
            }
        }
        // Clearing must come before the splice, or the new events would be lost with the delivered
        // ones. The splice moves list nodes and allocates nothing.
        queue.clear();
        // Events raised during the pass wait for the next one.
        queue.splice(queue.end(), queuedDuringPass);
        processing = 0;
    }
}

void EventQueue::EndWalk()
{
    if (--depth == 0 && listenersChanged) {
        ApplyListenerChanges();
    }
}

void EventQueue::ApplyListenerChanges()
{
    // No listener is in both collections: AddListener takes it out of the removals and
    // RemoveListener out of the additions. The order of the two loops therefore does not matter.
    for (IGlobalEventListener* listener : pendingAdditions) {
        if (!IsListed(listener)) {
            listeners.push_back(listener);
        }
    }
    pendingAdditions.clear();
    for (IGlobalEventListener* listener : pendingRemovals) {
        listeners.remove(listener);
    }
    pendingRemovals.clear();
    listenersChanged = 0;
}

void EventQueue::OnEvent(const tGlobalEvent& event)
{
    if (event.id != addListenerId && event.id != removeListenerId) {
        return;
    }
    auto* listener = EventParamToPointer<IGlobalEventListener>(event.param1);
    const bool add = event.id == addListenerId;
    // A queued request may arrive after its listener was deleted, so the address is checked before
    // anything uses it as an object.
    if (!IGlobalEventListener::IsLive(listener)) {
        DebugLog("EventQueue::OnEvent %s with unknown listener %p ignored",
                 add ? "Queue.AddListener" : "Queue.RemoveListener", static_cast<void*>(listener));
        return;
    }
    // A delivery that brings this event keeps depth above zero, so both calls only note the change
    // for later.
    if (add) {
        AddListener(listener);
    } else {
        RemoveListener(listener);
    }
}
