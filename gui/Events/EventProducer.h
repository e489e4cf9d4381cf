// Producer half of the typed publish/subscribe pair.
#pragma once
#include <algorithm>
#include <vector>

#include "gui/Events/EventListener.h"

template <class T>
class IEventProducer {
public:
    virtual ~IEventProducer() = default;
    virtual void AddListener(IEventListener<T>* listener) = 0;
    virtual void RemoveListener(IEventListener<T>* listener) = 0;
    virtual void RemoveAllListeners() = 0;
    // Puts the event into every listener's own queue.
    virtual void QueueToAll(const T& event) = 0;
    // Hands the event to every listener at once; true when one of them handled it.
    virtual bool SendEvent(const T& event) = 0;
    // Lets every listener work off its queue.
    virtual void ProcessQueued() = 0;
};

// Keeps an ordered list of listeners (it does not own them). While it walks that list,
// changes asked for are recorded and applied when the outermost walk ends; the last
// request for a listener wins, and a listener whose removal is pending is not called.
template <class T>
class EventProducer : public IEventProducer<T> {
public:
    using Listener = IEventListener<T>;

    void AddListener(Listener* listener) override
    {
        if (!listener) {
            return;
        }
        if (depth == 0) {
            if (!Contains(listeners, listener)) {
                listeners.push_back(listener);
            }
            return;
        }
        std::erase(pendingRemovals, listener);
        if (!Contains(listeners, listener) && !Contains(pendingAdditions, listener)) {
            pendingAdditions.push_back(listener);
        }
        changed = 1;
    }

    void RemoveListener(Listener* listener) override
    {
        if (!listener) {
            return;
        }
        if (depth == 0) {
            std::erase(listeners, listener);
            return;
        }
        std::erase(pendingAdditions, listener);
        if (Contains(listeners, listener) && !Contains(pendingRemovals, listener)) {
            pendingRemovals.push_back(listener);
        }
        changed = 1;
    }

    // During a walk this also ends that walk; listeners added during it stay.
    void RemoveAllListeners() override
    {
        if (depth == 0) {
            listeners.clear();
            return;
        }
        for (Listener* listener : listeners) {
            if (!Contains(pendingRemovals, listener)) {
                pendingRemovals.push_back(listener);
            }
        }
        changed = 1;
        stop = 1;
    }

    void QueueToAll(const T& event) override
    {
        Walk walk(*this);
        for (Listener* listener : listeners) {
            if (Receives(listener)) {
                listener->QueueEvent(event);
            }
        }
    }

    bool SendEvent(const T& event) override
    {
        Walk walk(*this);
        bool handled = false;
        for (Listener* listener : listeners) {
            if (!Receives(listener)) {
                continue;
            }
            if (listener->ProcessEvent(event)) {
                handled = true;
            }
            if (stop) {
                break;
            }
        }
        return handled;
    }

    void ProcessQueued() override
    {
        Walk walk(*this);
        for (Listener* listener : listeners) {
            if (Receives(listener)) {
                listener->ProcessQueuedEvents();
            }
        }
    }

    const std::vector<Listener*>& Listeners() const { return listeners; }

protected:
    // listeners does not change while depth > 0, so walks over it may nest.
    std::vector<Listener*> listeners;
    std::vector<Listener*> pendingAdditions;
    std::vector<Listener*> pendingRemovals;
    unsigned char changed = 0;
    unsigned char stop = 0;
    unsigned int depth = 0;

private:
    struct Walk {
        explicit Walk(EventProducer& producer) : producer(producer) { ++producer.depth; }
        ~Walk() { producer.EndWalk(); }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;
        EventProducer& producer;
    };

    static bool Contains(const std::vector<Listener*>& list, const Listener* listener)
    {
        return std::find(list.begin(), list.end(), listener) != list.end();
    }

    bool Receives(const Listener* listener) const { return !Contains(pendingRemovals, listener); }

    void EndWalk()
    {
        --depth;
        stop = 0;
        if (depth == 0 && changed) {
            ApplyChanges();
        }
    }

    void ApplyChanges()
    {
        for (Listener* listener : pendingAdditions) {
            if (!Contains(listeners, listener)) {
                listeners.push_back(listener);
            }
        }
        pendingAdditions.clear();
        for (Listener* listener : pendingRemovals) {
            std::erase(listeners, listener);
        }
        pendingRemovals.clear();
        changed = 0;
    }
};
