// A list of (user data, callback) pairs that events are handed to.
#pragma once
#include <algorithm>
#include <deque>
#include <vector>

template <class T>
class IEventHandler {
public:
    using Callback = void (*)(void* user, const T& event);

    virtual ~IEventHandler() = default;
    virtual void AddHandler(void* user, Callback callback) = 0;
    virtual void RemoveHandler(void* user, Callback callback) = 0;
    virtual void RemoveAllHandlers() = 0;
    // Keeps a copy for ProcessQueuedEvents.
    virtual void QueueEvent(const T& event) = 0;
    // Calls every handler at once; handlers have no result, so this is always false.
    virtual bool SendEvent(const T& event) = 0;
    // Hands every kept event, oldest first, to every handler.
    virtual void ProcessQueuedEvents() = 0;
};

// While it delivers (also nested, and also queued events), additions and removals are
// recorded and applied when the outermost delivery ends; the last request for a pair
// wins, and a pair whose removal is pending is not called any more.
template <class T>
class EventHandler : public IEventHandler<T> {
public:
    using Callback = typename IEventHandler<T>::Callback;

    struct Entry {
        void* user = nullptr;
        Callback callback = nullptr;
        bool operator==(const Entry&) const = default;
    };

    EventHandler() = default;
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;
    // Forgets everything without calling anybody.
    ~EventHandler() override = default;

    void AddHandler(void* user, Callback callback) override
    {
        if (!callback) {
            return;
        }
        Entry entry {user, callback};
        if (depth == 0) {
            if (!Contains(handlers, entry)) {
                handlers.push_back(entry);
            }
            return;
        }
        std::erase(pendingRemoves, entry);
        if (!Contains(handlers, entry) && !Contains(pendingAdds, entry)) {
            pendingAdds.push_back(entry);
        }
        modified = 1;
    }

    void RemoveHandler(void* user, Callback callback) override
    {
        Entry entry {user, callback};
        if (depth == 0) {
            std::erase(handlers, entry);
            return;
        }
        std::erase(pendingAdds, entry);
        if (Contains(handlers, entry) && !Contains(pendingRemoves, entry)) {
            pendingRemoves.push_back(entry);
        }
        modified = 1;
    }

    // During a delivery this also ends that delivery; pairs added during it stay.
    void RemoveAllHandlers() override
    {
        if (depth == 0) {
            handlers.clear();
            return;
        }
        for (const Entry& entry : handlers) {
            if (!Contains(pendingRemoves, entry)) {
                pendingRemoves.push_back(entry);
            }
        }
        modified = 1;
        stopped = 1;
    }

    void QueueEvent(const T& event) override { queue.push_back(event); }

    bool SendEvent(const T& event) override
    {
        Delivery delivery(*this);
        Deliver(event);
        return false;
    }

    void ProcessQueuedEvents() override
    {
        Delivery delivery(*this);
        while (!queue.empty()) {
            // Taken out first, so that a handler may queue more.
            T event = std::move(queue.front());
            queue.pop_front();
            Deliver(event);
        }
    }

    const std::vector<Entry>& Handlers() const { return handlers; }
    std::size_t QueuedCount() const { return queue.size(); }

protected:
    std::deque<T> queue;
    // Does not change while depth > 0, so deliveries over it may nest.
    std::vector<Entry> handlers;
    std::vector<Entry> pendingAdds;
    std::vector<Entry> pendingRemoves;
    unsigned char modified = 0;
    unsigned char stopped = 0;
    int depth = 0;

private:
    struct Delivery {
        explicit Delivery(EventHandler& owner) : owner(owner) { ++owner.depth; }
        ~Delivery() { owner.EndDelivery(); }
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        EventHandler& owner;
    };

    static bool Contains(const std::vector<Entry>& list, const Entry& entry)
    {
        return std::find(list.begin(), list.end(), entry) != list.end();
    }

    void Deliver(const T& event)
    {
        for (const Entry& entry : handlers) {
            if (Contains(pendingRemoves, entry)) {
                continue;
            }
            entry.callback(entry.user, event);
            if (stopped) {
                break;
            }
        }
        stopped = 0;
    }

    void EndDelivery()
    {
        --depth;
        if (depth == 0 && modified) {
            for (const Entry& entry : pendingAdds) {
                if (!Contains(handlers, entry)) {
                    handlers.push_back(entry);
                }
            }
            pendingAdds.clear();
            for (const Entry& entry : pendingRemoves) {
                std::erase(handlers, entry);
            }
            pendingRemoves.clear();
            modified = 0;
        }
    }
};
