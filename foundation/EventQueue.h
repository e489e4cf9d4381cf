// The process-wide queue of named events and its listeners.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>

#include "foundation/GlobalAllocator.h"
#include "foundation/Service.h"
#include "foundation/String.h"

// Event parameters are pointer-sized, so that one may carry an object's address.
using EventParam = std::intptr_t;

inline EventParam EventParamFromPointer(const void* object)
{
    return reinterpret_cast<EventParam>(object);
}

template <class T>
T* EventParamToPointer(EventParam param)
{
    return reinterpret_cast<T*>(param);
}

// One event: its id, four parameters, a text and extra named parameters.
struct tGlobalEvent {
    u32 id = 0;
    EventParam param1 = 0;
    EventParam param2 = 0;
    EventParam param3 = 0;
    EventParam param4 = 0;
    Kelb::String text;
    std::map<Kelb::String, Kelb::String> extra;
};

// Receives every event of the queue and picks out the ids it cares about. Every listener
// object is known while it lives, so that an address carried by an event can be checked.
class IGlobalEventListener {
public:
    IGlobalEventListener();
    IGlobalEventListener(const IGlobalEventListener& other);
    IGlobalEventListener& operator=(const IGlobalEventListener&) { return *this; }
    virtual ~IGlobalEventListener();

    virtual void OnEvent(const tGlobalEvent& event) = 0;

    // True while listener names a live listener object.
    static bool IsLive(const IGlobalEventListener* listener);

    // Set when the listener was removed during a delivery, cleared when it is added again.
    u8 removed = 0;
};

class IEventQueue : public Kelb::Service::Service {
public:
    // The id of name; a new name gets the next id.
    virtual u32 RegisterEvent(const char* name) = 0;
    virtual void UnregisterEvent(u32 id) = 0;
    // The id of name, or -1.
    virtual i32 EventId(const char* name) = 0;
    virtual void AddListener(IGlobalEventListener* listener) = 0;
    virtual void RemoveListener(IGlobalEventListener* listener) = 0;
    // Queue a named event for the next pass; unregistered names are ignored (the text form logs).
    virtual void RaiseEvent(const char* name, EventParam param1 = 0, EventParam param2 = 0, EventParam param3 = 0,
                            EventParam param4 = 0) = 0;
    virtual void RaiseEvent(const char* name, const char* text, EventParam param1, EventParam param2,
                            EventParam param3, EventParam param4) = 0;
    virtual void RaiseEvent(const char* name, const tGlobalEvent& event) = 0;
    virtual void QueueEvent(const tGlobalEvent& event) = 0;
    // Deliver at once to every listener.
    virtual void SendEvent(const char* name, const tGlobalEvent& event) = 0;
    virtual void SendEvent(const char* name, const char* text, EventParam param1, EventParam param2,
                           EventParam param3, EventParam param4) = 0;
    virtual void SendEvent(const tGlobalEvent& event) = 0;
    // One delivery pass over the queued events.
    virtual void ProcessQueue() = 0;
};

class EventQueue : public IGlobalEventListener, public IEventQueue {
public:
    // The process-wide queue, created on first use and destroyed at exit.
    static EventQueue* Instance();

    EventQueue();
    ~EventQueue() override;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    u32 RegisterEvent(const char* name) override;
    void UnregisterEvent(u32 id) override;
    i32 EventId(const char* name) override;
    void AddListener(IGlobalEventListener* listener) override;
    void RemoveListener(IGlobalEventListener* listener) override;
    void RaiseEvent(const char* name, EventParam param1 = 0, EventParam param2 = 0, EventParam param3 = 0,
                    EventParam param4 = 0) override;
    void RaiseEvent(const char* name, const char* text, EventParam param1, EventParam param2, EventParam param3,
                    EventParam param4) override;
    void RaiseEvent(const char* name, const tGlobalEvent& event) override;
    void QueueEvent(const tGlobalEvent& event) override;
    void SendEvent(const char* name, const tGlobalEvent& event) override;
    void SendEvent(const char* name, const char* text, EventParam param1, EventParam param2, EventParam param3,
                   EventParam param4) override;
    void SendEvent(const tGlobalEvent& event) override;
    void ProcessQueue() override;

    // "Queue.AddListener" and "Queue.RemoveListener" with the listener's address in param1
    // (the address of its IGlobalEventListener part); other ids are ignored.
    void OnEvent(const tGlobalEvent& event) override;

private:
    template <class T>
    using NodeList = std::list<T, Kelb::GlobalAllocator<T>>;
    using ListenerSet =
        std::set<IGlobalEventListener*, std::less<IGlobalEventListener*>, Kelb::GlobalAllocator<IGlobalEventListener*>>;

    struct Walk;

    // A listener that is still to receive events now.
    bool Receives(IGlobalEventListener* listener) const;
    bool IsListed(IGlobalEventListener* listener) const;
    void EndWalk();
    void ApplyListenerChanges();
    bool FindId(const char* name, u32& id) const;
    // The id of name into event; false for an unregistered name.
    bool MakeEvent(const char* name, tGlobalEvent& event) const;
    // A copy of from with the id of name.
    bool MakeEvent(const char* name, const tGlobalEvent& from, tGlobalEvent& event) const;

    u32 lastId = 0;
    u32 addListenerId = 0;
    u32 removeListenerId = 0;
    NodeList<IGlobalEventListener*> listeners;
    NodeList<IGlobalEventListener*> pendingAdditions;
    // Kept by address only: a removed listener may be deleted before the pass ends.
    ListenerSet pendingRemovals;
    NodeList<tGlobalEvent> queue;
    NodeList<tGlobalEvent> queuedDuringPass;
    std::map<Kelb::String, u32> names;
    u8 processing = 0;
    u8 listenersChanged = 0;
    // Deliveries over listeners now running (a pass and the sends inside it); list changes
    // wait until the outermost one ends.
    u32 depth = 0;
};
