// Listener half of the typed publish/subscribe pair.
#pragma once
#include <deque>
#include <utility>

template <class T>
class IEventListener {
public:
    virtual ~IEventListener() = default;
    // Keeps a copy of the event for ProcessQueuedEvents.
    virtual void QueueEvent(const T& event) = 0;
    // True when the event was handled.
    virtual bool ProcessEvent(const T& event) = 0;
    // Works off the kept events, oldest first, up to and including the first handled one.
    virtual void ProcessQueuedEvents() = 0;
};

// A listener with its own queue of events. It does not unsubscribe itself when destroyed:
// whoever subscribed it removes it first.
template <class T>
class EventListener : public IEventListener<T> {
public:
    void QueueEvent(const T& event) override { queue.push_back(event); }

    void ProcessQueuedEvents() override
    {
        while (!queue.empty()) {
            // Taken out before the call, so that the handler may queue more or work the
            // queue off itself.
            T event = std::move(queue.front());
            queue.pop_front();
            if (this->ProcessEvent(event)) {
                return;
            }
        }
    }

protected:
    std::deque<T> queue;
};
